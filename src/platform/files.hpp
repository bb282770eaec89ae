#pragma once
// Whole-file operations: each opens the file for one operation and closes it at once.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace platform {

base::Result<std::string> read_file(const std::filesystem::path& path);
// At most the first `max_bytes` bytes of the file, for files that may be of any size but
// are only of use when small.
base::Result<std::string> read_file_prefix(const std::filesystem::path& path, std::size_t max_bytes);

// Creates the folder and any missing parents.
base::Result<void> create_directories(const std::filesystem::path& path);

// Creates the empty file `path`, which must not exist yet (a symbolic link there counts as
// existing and is not followed), so that a writer that opens it next knows it is its own.
base::Result<void> create_new_file(const std::filesystem::path& path);

// Writes `bytes` to a new file beside `path` and renames it over `path`, so a reader
// sees either the old content or the new one, never a part of it.
base::Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

// Writes `bytes` as the whole content of the regular file at `path` (absolute), creating
// it when it is missing, for a file a person chose. The bytes go to a new file beside it,
// which then takes the name, so a reader never sees a part. The folder is reached without
// following a symbolic link anywhere on its way, a symbolic link at the last component is
// never followed, and anything but a regular file (a device, a pipe, a folder) or a file
// with other hard links is refused, so no name can redirect the write to another file.
// The replaced file's permissions are kept.
base::Result<void> overwrite_file(const std::filesystem::path& path, std::string_view bytes);

// Gives the file or folder at `from` the name `to` in one step, replacing a file that
// already has that name; both must be on the same file system. Where a process has the
// file open the rename may be refused on Windows, which is reported like any failure.
base::Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Swaps the two names in one step: each then names what the other named before, and at no
// moment is either name missing. Both must exist and be on the same file system.
base::Result<void> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

// Creates a new folder in `parent` named `prefix` and six random characters, readable and
// writable by this user alone, and returns its path.
base::Result<std::filesystem::path> create_private_folder(const std::filesystem::path& parent,
                                                          std::string_view prefix);

// Whether this process may create, rename and remove entries in the folder at `path`.
bool folder_is_writable(const std::filesystem::path& path);

}  // namespace platform
