#pragma once
// Where the helper's files, its log and a Node.js runtime are looked for. The
// application takes them from its path service and its environment; the operations
// below take them as a value so that every caller (and every test) says where.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/path_rules.hpp"
#include "shell/app.hpp"

namespace zel {

struct HelperPaths {
    std::optional<std::filesystem::path> data_dir;      // application data folder
    std::optional<std::filesystem::path> log_dir;       // log folder
    std::optional<std::filesystem::path> resource_dir;  // the folder holding "resources"
    std::string resource_dir_error;                     // why resource_dir is absent
    std::optional<std::string> path_variable;           // the application's PATH; absent when unset
    // Folders where Node.js is commonly installed, tried after those of PATH.
    std::vector<std::filesystem::path> common_node_folders = zel::common_node_folders();
};

// The paths of the running application, resolved now.
HelperPaths helper_paths(const shell::AppHandle& app);

// Application data folder, "helper"; absent when the data folder cannot be resolved.
std::optional<std::filesystem::path> helper_home(const HelperPaths& paths);
// Helper home, "helper", "index.mjs".
std::optional<std::filesystem::path> helper_entry_script(const HelperPaths& paths);
// True when the helper home resolves and the entry script's file-system entry exists.
bool helper_installed(const HelperPaths& paths);

// True when the file-system entry exists (its metadata can be read, links followed).
bool entry_exists(const std::filesystem::path& path);

}  // namespace zel
