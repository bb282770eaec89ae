#include "platform/files.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>

#include "platform/linux/descriptors.hpp"

namespace platform {
namespace {

using linux_os::UniqueHandle;

std::unexpected<base::Error> os_error(std::string_view what, const std::filesystem::path& path, int err) {
    return base::fail(std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

}  // namespace

base::Result<void> create_new_file(const std::filesystem::path& path) {
    UniqueHandle fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0) return os_error("cannot create", path, errno);
    return {};
}

base::Result<std::string> read_file(const std::filesystem::path& path) {
    return read_file_prefix(path, std::string::npos);
}

base::Result<std::string> read_file_prefix(const std::filesystem::path& path, std::size_t max_bytes) {
    UniqueHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return os_error("cannot open", path, errno);
    std::string out;
    char buffer[8192];
    while (out.size() < max_bytes) {
        ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, max_bytes - out.size()));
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

namespace {

// Writes `bytes` to a new file in the folder `dir` and renames it over `name`, so a
// reader sees either the old content or the new one. Every step names the file relative
// to the folder's descriptor, so the folder cannot be exchanged between the steps.
// `mode`, when given, is set on the new file before it takes the name.
base::Result<void> replace_in_folder(int dir, const std::filesystem::path& path, std::string_view bytes,
                                      std::optional<mode_t> mode) {
    const std::string name = path.filename().string();
    // A unique name in the same folder, so the rename stays on one file system.
    std::random_device random;
    const std::string temp_name = name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random());
    std::filesystem::path temp = path.parent_path() / temp_name;
    UniqueHandle fd(::openat(dir, temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0) return os_error("cannot create", temp, errno);
    auto discard = [&](std::string_view what, int err) {
        ::unlinkat(dir, temp_name.c_str(), 0);
        return os_error(what, temp, err);
    };
    if (mode && ::fchmod(fd.get(), *mode) != 0) return discard("cannot set the permissions of", errno);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;  // interrupted by a signal: retry
        if (n < 0) return discard("cannot write", errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // Flush before the rename so that a crash cannot leave an empty file under the name.
    if (::fsync(fd.get()) != 0) return discard("cannot flush", errno);
    if (::close(fd.release()) != 0) return discard("cannot close", errno);
    if (::renameat(dir, temp_name.c_str(), dir, name.c_str()) != 0) return discard("cannot rename", errno);
    return {};
}

// Opens the folder `folder` (absolute) without following a symbolic link anywhere on
// its way. The kernel does it in one step where it can; older kernels get the same
// walk one component at a time.
int open_folder_without_links(const std::filesystem::path& folder) {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    int fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how));
    if (fd >= 0 || errno != ENOSYS) return fd;
    UniqueHandle current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0) return -1;
    for (const auto& part : folder.relative_path()) {
        if (part.empty() || part == ".") continue;
        int next = ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // A link at a component is reported as ENOTDIR by O_DIRECTORY when the link
            // points at a folder; say what it is.
            struct stat info {};
            if (errno == ENOTDIR && ::fstatat(current.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(info.st_mode))
                errno = ELOOP;
            return -1;
        }
        current.reset(next);
    }
    return current.release();
}

}  // namespace

base::Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    UniqueHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return os_error("cannot open", folder, errno);
    return replace_in_folder(dir.get(), path, bytes, std::nullopt);
}

base::Result<void> overwrite_file(const std::filesystem::path& path, std::string_view bytes) {
    if (!path.is_absolute() || !path.has_filename())
        return base::fail("refusing to write " + path.string() + ": not an absolute file path");
    UniqueHandle dir(open_folder_without_links(path.parent_path()));
    if (dir.get() < 0) {
        if (errno == ELOOP)
            return base::fail("refusing to write " + path.string() + ": a folder on its way is a symbolic link");
        return os_error("cannot open the folder of", path, errno);
    }
    const std::string name = path.filename().string();
    struct stat info {};
    std::optional<mode_t> mode;
    if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) return base::fail("refusing to write through the symbolic link " + path.string());
        if (!S_ISREG(info.st_mode)) return base::fail("refusing to write " + path.string() + ": not a regular file");
        // Another name for the same file may be one the person never chose; replacing
        // this name would leave that one stale, and writing into the file would change it.
        if (info.st_nlink > 1) return base::fail("refusing to write " + path.string() + ": it has other hard links");
        mode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        return os_error("cannot examine", path, errno);
    }
    return replace_in_folder(dir.get(), path, bytes, mode);
}

base::Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return os_error("cannot rename", from, errno);
    return {};
}

base::Result<void> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
        return os_error("cannot exchange", a, errno);
    return {};
}

bool folder_is_writable(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

base::Result<std::filesystem::path> create_private_folder(const std::filesystem::path& parent,
                                                          std::string_view prefix) {
    std::string name = (parent / prefix).string() + "XXXXXX";
    if (!::mkdtemp(name.data())) return os_error("cannot create a folder in", parent, errno);
    return std::filesystem::path(name);
}

}  // namespace platform
