#pragma once
// The bodies of our answers as the engine reads them: a stream over bytes in memory or
// over a part of a file, which it reads as it sends them on, from whichever thread.
#include <memory>
#include <string>

#include "shell/bridge/file_body.hpp"
#include "shell/win32/com.hpp"

namespace shell::detail::win32 {

// The bytes are moved in, never copied: a forwarded answer can be gigabytes.
ComPtr<IStream> memory_stream(std::string bytes);
// The stream keeps the file open until the engine drops it, and then the file is gone.
ComPtr<IStream> file_stream(FileBody body);

}  // namespace shell::detail::win32
