#pragma once
// Writing and reading desktop entry files (the freedesktop.org Desktop Entry format).
// Two layers of escaping apply to an Exec value: each argument is quoted for the
// command line, and the whole value is then escaped as a key-file string.
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "platform/autostart.hpp"

namespace platform::desktop_entry {

// One argument of an Exec command line: left as it is when it holds no reserved
// character, otherwise enclosed in double quotes with '"', '`', '$' and '\' escaped by a
// backslash. A '%' is doubled either way, since a single one starts a field code.
std::string quote_argument(std::string_view argument);

// A key-file string value: '\' becomes "\\", line feed, carriage return and tab become
// "\n", "\r" and "\t", and a leading space "\s", so the value reads back as written.
std::string escape_string(std::string_view value);

// The Exec value, as the file holds it, of `command` (program first).
std::string exec_value(std::span<const std::string> command);

// The content of the XDG autostart entry that starts `entry` at login. Fails when a
// name or argument cannot be written as UTF-8 text.
base::Result<std::string> autostart_text(const AutostartEntry& entry);

// The keys of the "[Desktop Entry]" group with their values as the file holds them
// (escapes left in place). Comments, blank lines and other groups are skipped.
std::map<std::string, std::string, std::less<>> main_group(std::string_view text);

}  // namespace platform::desktop_entry
