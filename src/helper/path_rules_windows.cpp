#include "helper/path_rules.hpp"

#include <cstdlib>

#include "base/ascii.hpp"
#include "platform/utf8_path.hpp"

namespace zel {

const std::string_view node_program_name = "node.exe";

std::vector<std::filesystem::path> common_node_folders() {
    return {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", platform::path_from_utf8("C:\\Program Files\\nodejs")};
}

std::vector<std::string> split_path_variable(std::string_view value) {
    // A double-quoted run may hold ';'; the quotes themselves are not part of the entry.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (char c : value) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ';' && !quoted)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

std::optional<std::string> join_path_list(const std::vector<std::string>& entries) {
    std::string joined;
    for (const auto& entry : entries) {
        // A double quote cannot be written inside an entry: the quotes are how ';' is.
        if (entry.find('"') != std::string::npos) return std::nullopt;
        if (&entry != &entries.front()) joined += ';';
        if (entry.find(';') != std::string::npos)
            joined += '"' + entry + '"';
        else
            joined += entry;
    }
    return joined;
}

bool is_node_file_name(std::string_view file_name) { return base::ascii::equals_ignoring_case(file_name, "node.exe"); }

const std::string_view legacy_autostart_name = "ZEL Helper.vbs";
const std::string_view retired_autostart_name = "ZEL Helper.vbs.da-chuyen";

std::optional<std::filesystem::path> user_autostart_dir() {
    const char* appdata = std::getenv("APPDATA");
    if (!appdata) return std::nullopt;
    return platform::path_from_utf8(appdata) / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup";
}

bool is_absolute_path_text(std::string_view text) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (text.size() >= 3 && base::ascii::is_alpha(text[0]) && text[1] == ':' && separator(text[2])) return true;
    return text.size() >= 2 && separator(text[0]) && separator(text[1]);
}

std::filesystem::path studio_config_base(const EnvironmentLookup&, const std::filesystem::path& home) {
    return home / "AppData" / "Roaming";
}

}  // namespace zel
