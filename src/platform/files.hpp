#pragma once
// Whole-file operations: each opens the file for one operation and closes it at once.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace platform {

base::Result<std::string> read_file(const std::filesystem::path& path);

// Creates the folder and any missing parents.
base::Result<void> create_directories(const std::filesystem::path& path);

// Writes `bytes` to a new file beside `path` and renames it over `path`, so a reader
// sees either the old content or the new one, never a part of it.
base::Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

// Writes `bytes` as the whole content of the regular file at `path`, creating it when
// it is missing. A symbolic link at the last component is never followed and anything
// but a regular file (a device, a pipe, a folder) is refused, so a name cannot redirect
// the write. The file keeps its identity: links to it and its permissions stay.
base::Result<void> overwrite_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace platform
