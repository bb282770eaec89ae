/*
 * Builds the text of a login start-up entry and reads the main group of such a text back.
 * autostart_text checks its input, then writes the lines, passing free text through escape_string
 * and the command through exec_value, which quotes each argument before it escapes the joined
 * line. main_group undoes neither layer, so a stored Exec value can only be compared with another
 * result of exec_value. No state is kept between calls.
 */
#include "platform/linux/desktop_entry.hpp"

#include <vector>

#include "base/utf8.hpp"

namespace platform::desktop_entry {
namespace {

// The characters the Desktop Entry format reserves in Exec arguments.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#`()";
// The characters of a locale in a key: lang_COUNTRY.ENCODING@MODIFIER.
constexpr std::string_view locale_characters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.@-";

// A carriage return is dropped only at the end, so lines that end in CRLF read like plain ones.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string quote_argument(std::string_view argument) {
    // An empty argument needs the quotes, or it would vanish among the separating spaces.
    const bool quote = argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
    std::string out;
    if (quote) out.push_back('"');
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
        // A percent sign starts a field code in Exec, so 50% is written as 50%%, with or without
        // quotes.
        if (c == '%') out.push_back('%');
        out.push_back(c);
    }
    if (quote) out.push_back('"');
    return out;
}

std::string escape_string(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        switch (char c = value[i]) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        // Only a space in first place is escaped, because blanks right after the equals sign are
        // dropped on reading, as main_group does with trim.
        case ' ': out += i == 0 ? "\\s" : " "; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::string exec_value(std::span<const std::string> command) {
    std::string line;
    for (const auto& argument : command) {
        if (!line.empty()) line.push_back(' ');
        line += quote_argument(argument);
    }
    // Escaping comes last because a reader undoes it first. The argument a$b is quoted as "a\$b",
    // and this step doubles the backslash to give "a\\$b".
    return escape_string(line);
}

base::Result<std::string> autostart_text(const AutostartEntry& entry) {
    std::vector<std::string> command{entry.executable.string()};
    command.insert(command.end(), entry.args.begin(), entry.args.end());
    for (const auto& part : command)
        if (!base::is_utf8(part)) return base::fail("cannot name " + part + " in a desktop entry: it is not UTF-8 text");
    if (!base::is_utf8(entry.name)) return base::fail("the application's name is not UTF-8 text");
    if (!base::is_utf8(entry.icon)) return base::fail("the application's icon name is not UTF-8 text");
    for (const auto& [locale, comment] : entry.comments) {
        // A locale becomes part of a key, "Comment[vi]"; it must not be able to end it.
        if (locale.find_first_not_of(locale_characters) != std::string::npos)
            return base::fail("not a locale: " + locale);
        if (!base::is_utf8(comment)) return base::fail("the application's description is not UTF-8 text");
    }
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    // The newest version of the format that the desktops' own tools of Debian 12 know;
    // the entry uses nothing newer.
    text += "Version=1.4\n";
    text += "Name=" + escape_string(entry.name) + "\n";
    for (const auto& [locale, comment] : entry.comments)
        text += (locale.empty() ? "Comment" : "Comment[" + locale + "]") + "=" + escape_string(comment) + "\n";
    if (!entry.icon.empty()) text += "Icon=" + escape_string(entry.icon) + "\n";
    text += "Exec=" + exec_value(command) + "\n";
    text += "Terminal=false\n";
    text += "NoDisplay=false\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

std::map<std::string, std::string, std::less<>> main_group(std::string_view text) {
    std::map<std::string, std::string, std::less<>> keys;
    bool in_main = false;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        // On a last line without a newline, find gives npos: the line has taken the whole rest,
        // and emptying the text ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other group header switches collecting off, so an Exec key in a later group
            // cannot stand in for a missing one here.
            in_main = line == "[Desktop Entry]";
            continue;
        }
        auto equals = line.find('=');
        if (!in_main || equals == std::string_view::npos) continue;
        // A key repeated within the group keeps its first value, as readers do.
        keys.emplace(std::string(trim(line.substr(0, equals))), std::string(trim(line.substr(equals + 1))));
    }
    return keys;
}

}  // namespace platform::desktop_entry
