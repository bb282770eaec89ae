#include "helper/helper_paths.hpp"

#include <cstdlib>
#include <system_error>

namespace zel {

HelperPaths helper_paths(const shell::AppHandle& app) {
    HelperPaths paths;
    if (auto data = app.app_data_dir()) paths.data_dir = *data;
    if (auto logs = app.app_log_dir()) paths.log_dir = *logs;
    // Only this failure keeps its message, because run_installer returns it to its caller.
    if (auto resources = app.resource_dir())
        paths.resource_dir = *resources;
    else
        paths.resource_dir_error = resources.error().message;
    if (const char* path = std::getenv("PATH")) paths.path_variable = path;
    return paths;
}

std::optional<std::filesystem::path> helper_home(const HelperPaths& paths) {
    if (!paths.data_dir) return std::nullopt;
    return *paths.data_dir / "helper";
}

std::optional<std::filesystem::path> helper_entry_script(const HelperPaths& paths) {
    auto home = helper_home(paths);
    if (!home) return std::nullopt;
    // The second "helper" is intended: data folder /d gives /d/helper/helper/index.mjs.
    return *home / "helper" / "index.mjs";
}

bool helper_installed(const HelperPaths& paths) {
    auto entry = helper_entry_script(paths);
    return entry && entry_exists(*entry);
}

bool entry_exists(const std::filesystem::path& path) {
    // With an error code nothing is thrown for a failed lookup; an unreadable entry or dangling
    // link counts as absent.
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status);
}

}  // namespace zel
