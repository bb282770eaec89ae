// The per-user folders as Windows names them: known folders, asked of the shell by their
// identifiers, never built from environment variables a parent process may have set.
#include "platform/folders.hpp"

#include "platform/windows/system_error.hpp"
#include "platform/windows/win32.hpp"

#include <knownfolders.h>
#include <shlobj.h>

namespace platform {
namespace {

base::Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id, std::string_view name) {
    wchar_t* path = nullptr;
    // KF_FLAG_CREATE: a fresh profile may not have the folder yet, and the callers keep
    // their files below it.
    HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path);
    if (FAILED(result)) {
        ::CoTaskMemFree(path);
        return windows::failure("cannot find the " + std::string(name) + " folder", static_cast<DWORD>(result));
    }
    std::filesystem::path folder(path);
    ::CoTaskMemFree(path);
    return folder;
}

}  // namespace

base::Result<std::filesystem::path> user_data_dir() { return known_folder(FOLDERID_RoamingAppData, "roaming application data"); }
base::Result<std::filesystem::path> user_state_dir() { return known_folder(FOLDERID_LocalAppData, "local application data"); }
// Windows keeps caches beside the rest of the machine-bound data of a user.
base::Result<std::filesystem::path> user_cache_dir() { return known_folder(FOLDERID_LocalAppData, "local application data"); }
// Windows has no per-user folder in memory; callers fall back to the cache folder, which
// holds unnamed files as well (platform/temporary_file.hpp).
base::Result<std::filesystem::path> user_runtime_dir() { return base::fail("Windows has no per-user runtime folder"); }
// Settings roam with the user on Windows.
base::Result<std::filesystem::path> user_config_dir() { return known_folder(FOLDERID_RoamingAppData, "roaming application data"); }

base::Result<std::filesystem::path> executable_path() {
    // A path may exceed MAX_PATH; the buffer grows until the answer fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return windows::last_error("cannot find the running program's path");
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768) return base::fail("the running program's path is too long");
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace platform
