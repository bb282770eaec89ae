#include "update/installation.hpp"

#include "platform/files.hpp"
#include "platform/utf8_path.hpp"
#include "update/manifest.hpp"

namespace zel {

namespace fs = std::filesystem;

std::string version_file_text(std::string_view content) {
    auto line = content.substr(0, content.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return std::string(line);
}

std::optional<Installation> updatable_installation(const fs::path& executable, std::string_view program) {
    if (!executable.is_absolute() || executable.filename() != program) return std::nullopt;
    fs::path bin = executable.parent_path();
    if (bin.filename() != "bin") return std::nullopt;
    fs::path root = bin.parent_path();
    fs::path parent = root.parent_path();
    if (root == parent) return std::nullopt;  // the executable is /bin/<program>
    // The package manager's tree, whatever else is true of it.
    auto relative = root.lexically_relative("/usr");
    if (!relative.empty() && *relative.begin() != "..") return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(root / "VERSION", ec) || !fs::is_directory(root / "lib" / program, ec))
        return std::nullopt;
    // The update is prepared beside the installation and swapped with it, which needs
    // both folders writable.
    if (!platform::folder_is_writable(root) || !platform::folder_is_writable(parent)) return std::nullopt;
    return Installation{.root = root, .executable = executable};
}

std::string work_folder_prefix(const Installation& installation) {
    return "." + platform::path_to_utf8(installation.root.filename()) + ".cai-dat-";
}

fs::path previous_version_path(const Installation& installation) {
    return installation.root.parent_path() / ("." + platform::path_to_utf8(installation.root.filename()) + ".truoc");
}

fs::path failed_version_path(const Installation& installation) {
    return installation.root.parent_path() / ("." + platform::path_to_utf8(installation.root.filename()) + ".loi");
}

std::optional<std::string> read_version_file(const fs::path& file) {
    // A line end after the longest version still fits, and a file of any size costs no
    // more than this to refuse.
    auto content = platform::read_file_prefix(file, max_offered_version_length + 2);
    if (!content) return std::nullopt;
    auto version = version_file_text(*content);
    if (version.size() > max_offered_version_length) return std::nullopt;
    return version;
}

void remove_stale_work_folders(const Installation& installation) {
    std::error_code ec;
    const auto prefix = work_folder_prefix(installation);
    for (fs::directory_iterator it(installation.root.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        if (!platform::path_to_utf8(it->path().filename()).starts_with(prefix)) continue;
        std::error_code ignored;
        // A folder that cannot be removed now is tried again at the next start; every
        // update works in a fresh folder of its own, so it hinders nothing.
        fs::remove_all(it->path(), ignored);
    }
}

}  // namespace zel
