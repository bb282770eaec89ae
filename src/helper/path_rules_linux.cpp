#include "helper/path_rules.hpp"

#include "platform/folders.hpp"
#include "platform/utf8_path.hpp"

namespace zel {

const std::string_view node_program_name = "node";

std::vector<std::filesystem::path> common_node_folders() { return {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"}; }

std::vector<std::string> split_path_variable(std::string_view value) {
    std::vector<std::string> out;
    for (;;) {
        auto colon = value.find(':');
        out.emplace_back(value.substr(0, colon));
        if (colon == std::string_view::npos) return out;
        value.remove_prefix(colon + 1);
    }
}

std::optional<std::string> join_path_list(const std::vector<std::string>& entries) {
    std::string joined;
    for (const auto& entry : entries) {
        // ':' cannot be written inside an entry, and a double quote is refused likewise,
        // as it is on Windows, so that one list means the same on both systems.
        if (entry.find_first_of(":\"") != std::string::npos) return std::nullopt;
        if (&entry != &entries.front()) joined += ':';
        joined += entry;
    }
    return joined;
}

bool is_node_file_name(std::string_view file_name) { return file_name == "node" || file_name == "nodejs"; }

const std::string_view legacy_autostart_name = "ZEL Helper.desktop";
const std::string_view retired_autostart_name = "ZEL Helper.desktop.da-chuyen";

std::optional<std::filesystem::path> user_autostart_dir() {
    auto config = platform::user_config_dir();
    if (!config) return std::nullopt;
    return *config / "autostart";
}

bool is_absolute_path_text(std::string_view text) { return text.starts_with('/'); }

std::filesystem::path studio_config_base(const EnvironmentLookup& env, const std::filesystem::path& home) {
    // The XDG rule: an empty or relative value is ignored.
    if (auto xdg = env("XDG_CONFIG_HOME"); xdg && is_absolute_path_text(*xdg)) return platform::path_from_utf8(*xdg);
    return home / ".config";
}

}  // namespace zel
