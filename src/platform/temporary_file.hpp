#pragma once
// Files without a name: large bodies are kept in them instead of on the heap. Such a file
// can be reached only through its handle, so nothing else can open it, and the system
// frees its space when the last handle closes, however the program ends.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.hpp"
#include "platform/unique_handle.hpp"

namespace platform {

// Opens a new, empty file for reading and writing in `folder` that has no name from the
// start (readable and writable by this user alone, not inherited by child processes). Fails when the folder's file system cannot hold such
// a file; no named file is ever created as a stand-in.
base::Result<UniqueHandle> open_unnamed_file(const std::filesystem::path& folder);

// Writes all of `bytes` at `offset`, whatever the file position.
base::Result<void> write_at(NativeHandle file, std::string_view bytes, std::uint64_t offset);

// Reads up to `size` bytes at `offset` into `into`; 0 at the end of the file.
base::Result<std::size_t> read_at(NativeHandle file, char* into, std::size_t size, std::uint64_t offset);

// Moves the file position to `offset`, for a reader that reads from the position.
base::Result<void> seek_to(NativeHandle file, std::uint64_t offset);

}  // namespace platform
