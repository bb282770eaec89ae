/*
 * Works on a nameless file through its descriptor, turning failed system calls into errors with
 * the errno text. write_at and read_at take explicit offsets and leave the descriptor's own
 * position alone; only seek_to moves it.
 */
#include "platform/temporary_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {
namespace {

base::Error os_failure(std::string_view what) { return base::Error{std::string(what) + ": " + std::strerror(errno)}; }

}  // namespace

base::Result<UniqueHandle> open_unnamed_file(const std::filesystem::path& folder) {
    // O_TMPFILE makes no directory entry, so the kernel frees the file once its last descriptor
    // closes.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return std::unexpected(os_failure("cannot open an unnamed file in " + folder.string()));
    return UniqueHandle(fd);
}

base::Result<void> write_at(NativeHandle fd, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::unexpected(os_failure("cannot write a temporary file"));
        // A short write goes on where it stopped: if 4 of 10 bytes land at offset 100, the next
        // pass writes 6 at 104.
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

base::Result<std::size_t> read_at(NativeHandle fd, char* into, std::size_t size, std::uint64_t offset) {
    for (;;) {
        ssize_t n = ::pread(fd, into, size, static_cast<off_t>(offset));
        // May be less than size, and is 0 at the end of the file.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(os_failure("cannot read a temporary file"));
    }
}

base::Result<void> seek_to(NativeHandle fd, std::uint64_t offset) {
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        return std::unexpected(os_failure("cannot seek in a temporary file"));
    return {};
}

}  // namespace platform
