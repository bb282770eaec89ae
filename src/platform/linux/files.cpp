#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/linux/descriptors.hpp"

namespace platform {
namespace {

using linux_os::UniqueFd;

std::unexpected<base::Error> os_error(std::string_view what, const std::filesystem::path& path, int err) {
    return base::fail(std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

}  // namespace

base::Result<std::string> read_file(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return os_error("cannot open", path, errno);
    std::string out;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error("cannot read", path, errno);
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

base::Result<void> create_directories(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return base::fail("cannot create " + path.string() + ": " + ec.message());
    return {};
}

base::Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
    // A unique name in the same folder, so the rename stays on one file system.
    std::random_device random;
    std::filesystem::path temp = path;
    temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random());
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0) return os_error("cannot create", temp, errno);
    auto discard = [&](std::string_view what, int err) {
        ::unlink(temp.c_str());
        return os_error(what, temp, err);
    };
    while (!bytes.empty()) {
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;  // interrupted by a signal: retry
        if (n < 0) return discard("cannot write", errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // Flush before the rename so that a crash cannot leave an empty file under the name.
    if (::fdatasync(fd.get()) != 0) return discard("cannot flush", errno);
    if (::close(fd.release()) != 0) return discard("cannot close", errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) return discard("cannot rename", errno);
    return {};
}

base::Result<void> overwrite_file(const std::filesystem::path& path, std::string_view bytes) {
    // O_NONBLOCK keeps a pipe without a reader from holding the open; it is cleared once
    // the file is known to be a regular one. The content is cut only then, too.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        if (errno == ELOOP) return base::fail("refusing to write through the symbolic link " + path.string());
        return os_error("cannot open", path, errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return os_error("cannot examine", path, errno);
    if (!S_ISREG(info.st_mode)) return base::fail("refusing to write " + path.string() + ": not a regular file");
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return os_error("cannot prepare", path, errno);
    if (::ftruncate(fd.get(), 0) != 0) return os_error("cannot empty", path, errno);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;  // interrupted by a signal: retry
        if (n < 0) return os_error("cannot write", path, errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd.release()) != 0) return os_error("cannot close", path, errno);
    return {};
}

}  // namespace platform
