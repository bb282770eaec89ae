#pragma once
// Windows speaks UTF-16; the rest of the program speaks UTF-8. These are the only
// conversions between the two, so every Windows backend converts the same way: strictly,
// an ill-formed input is an error rather than a string with replacement characters in it.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace platform::windows {

// UTF-8 to UTF-16; fails on bytes that are not UTF-8 and on an embedded NUL, which no
// Windows call could take.
base::Result<std::wstring> to_wide(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate (which Windows file names may hold) fails.
base::Result<std::string> to_utf8(std::wstring_view wide);

// A path as text for messages: UTF-8 where the name converts, else with U+FFFD in place
// of what does not. Never the narrow code page, which would mangle non-ASCII names.
std::string path_text(const std::filesystem::path& path);

}  // namespace platform::windows
