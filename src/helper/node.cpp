#include "helper/node.hpp"

#include <algorithm>
#include <system_error>

#include "helper/path_rules.hpp"
#include "platform/process.hpp"
#include "platform/utf8_path.hpp"

namespace zel {

std::vector<std::filesystem::path> node_candidates(const HelperPaths& paths) {
    std::vector<std::filesystem::path> out;
    if (paths.resource_dir) {
        out.push_back(*paths.resource_dir / "resources" / "node" / "bin" / node_program_name);
        out.push_back(*paths.resource_dir / "resources" / "node" / node_program_name);
    }
    if (paths.path_variable)
        for (const auto& folder : split_path_variable(*paths.path_variable))
            out.push_back(platform::path_from_utf8(folder) / node_program_name);
    for (const auto& folder : paths.common_node_folders) out.push_back(folder / node_program_name);
    return out;
}

std::optional<std::filesystem::path> find_node(const HelperPaths& paths) {
    for (const auto& candidate : node_candidates(paths)) {
        if (!entry_exists(candidate)) continue;
        if (candidate.is_absolute()) return candidate;
        std::error_code ec;
        auto absolute = std::filesystem::absolute(candidate, ec);
        // When the path cannot be made absolute, the search moves on to the next candidate.
        if (!ec) return absolute;
    }
    return std::nullopt;
}

std::string child_path_list(const std::filesystem::path& node, const HelperPaths& paths) {
    std::vector<std::string> entries;
    if (node.has_parent_path()) entries.push_back(platform::path_to_utf8(node.parent_path()));
    if (auto home = helper_home(paths))
        entries.push_back(platform::path_to_utf8(*home / "node_modules" / "ffmpeg-static"));
    if (paths.path_variable)
        for (auto& folder : split_path_variable(*paths.path_variable)) entries.push_back(std::move(folder));
    entries.emplace_back("/opt/homebrew/bin");
    entries.emplace_back("/usr/local/bin");
    // A list that cannot be written gives the child an empty PATH rather than one whose
    // entries mean something else.
    return join_path_list(entries).value_or(std::string());
}

std::vector<std::string> child_environment(const std::string& path_list, const std::vector<std::string>& settings) {
    std::vector<std::string> own{"PATH=" + path_list};
    own.insert(own.end(), settings.begin(), settings.end());
    std::vector<std::string> names;  // "NAME=" of each setting of ours
    // The '=' stays in the name so that "PATH=" does not also match "PATHEXT=x". Each setting must
    // contain one: without it npos + 1 wraps to 0, and the empty name would match every inherited
    // entry.
    for (const auto& entry : own) names.push_back(entry.substr(0, entry.find('=') + 1));

    std::vector<std::string> out;
    for (auto& entry : platform::current_environment())
        if (std::ranges::none_of(names, [&](const std::string& name) { return entry.starts_with(name); }))
            out.push_back(std::move(entry));
    out.insert(out.end(), own.begin(), own.end());
    return out;
}

}  // namespace zel
