#pragma once
// Where the running application is installed, and whether it may replace itself there.
//
// Only a self-contained installation unpacked from the release tarball is updated in
// place: a folder holding bin/zel-connect, lib/zel-connect/ and a VERSION file, which the
// user can write together with the folder around it (where the update is prepared, on the
// same file system). An installation made by the system's package manager (anything under
// /usr, or without a VERSION file) belongs to that package manager, and is never touched.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zel {

struct Installation {
    std::filesystem::path root;        // the folder the tarball was unpacked to
    std::filesystem::path executable;  // root/bin/<program>
};

// The text of a VERSION file: the version on its first line, without the line end.
std::string version_file_text(std::string_view content);

// The installation holding `executable` (an absolute path without symbolic links), when
// it may replace itself. `program` is the executable's file name.
std::optional<Installation> updatable_installation(const std::filesystem::path& executable,
                                                   std::string_view program);

// Names beside the installation: the work folders of updates (prefix), and the previous
// version kept after an update.
std::string work_folder_prefix(const Installation& installation);
std::filesystem::path previous_version_path(const Installation& installation);
// The record of the last version that was installed but did not start: the version's text
// alone. That version is not offered again.
std::filesystem::path failed_version_path(const Installation& installation);

// The version named by the VERSION file (or the failure record) at `file`, reading no
// more than a few lines' worth of it: nullopt when it cannot be read or its first line is
// longer than the longest version ever offered.
std::optional<std::string> read_version_file(const std::filesystem::path& file);

// Removes work folders that an interrupted update left beside the installation. Nothing
// else is touched: the previous version stays until the next update replaces it.
void remove_stale_work_folders(const Installation& installation);

}  // namespace zel
