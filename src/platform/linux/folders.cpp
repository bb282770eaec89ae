/*
 * Finds the user's base folders from environment variables and the program's own path from /proc;
 * the folder lookups only build a path, so the folder returned may not exist.
 */
#include "platform/folders.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {
namespace {

// The XDG base-directory rule: a variable that is unset, empty or relative is ignored
// and the default below the home folder applies.
base::Result<std::filesystem::path> xdg_dir(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return std::filesystem::path(value);
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return base::fail(std::string("neither ") + variable + " nor HOME names an absolute folder");
    // The fallback must stay relative, since joining an absolute path would discard the home
    // folder: HOME=/home/ann with ".cache" gives /home/ann/.cache.
    return std::filesystem::path(home) / fallback;
}

}  // namespace

base::Result<std::filesystem::path> user_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
base::Result<std::filesystem::path> user_state_dir() { return xdg_dir("XDG_STATE_HOME", ".local/state"); }
base::Result<std::filesystem::path> user_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }
// Has no default below the home folder, so callers must handle failure even when HOME is set.
base::Result<std::filesystem::path> user_runtime_dir() {
    if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && value[0] == '/')
        return std::filesystem::path(value);
    return base::fail("XDG_RUNTIME_DIR does not name an absolute folder");
}
base::Result<std::filesystem::path> user_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

base::Result<std::filesystem::path> executable_path() {
    std::string buffer(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return base::fail(std::string("cannot read /proc/self/exe: ") + std::strerror(errno));
    // readlink cuts a long target silently, so a full buffer may hold a partial path; 4095 bytes
    // is the longest accepted.
    if (static_cast<std::size_t>(n) == buffer.size()) return base::fail("executable path is too long");
    // readlink adds no terminator; the unused zero bytes would otherwise become part of the path.
    buffer.resize(static_cast<std::size_t>(n));
    return std::filesystem::path(buffer);
}

}  // namespace platform
