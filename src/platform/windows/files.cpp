// Whole-file operations on Windows. Names are handed to the system as UTF-16, straight
// from the path's own wide form, so non-ASCII names never pass through a code page.
#include "platform/files.hpp"

#include <algorithm>
#include <random>
#include <vector>

#include "base/random_token.hpp"
#include "platform/utf8_path.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win32.hpp"

#include <aclapi.h>
#include <sddl.h>

namespace platform {
namespace {

using windows::Handle;

// The failure of the call just made, about `path`; the error code is read first, before
// anything else can change it.
std::unexpected<base::Error> os_error(std::string_view what, const std::filesystem::path& path) {
    const DWORD code = ::GetLastError();
    return windows::failure(std::string(what) + " " + path_to_utf8(path), code);
}

base::Result<void> write_all(HANDLE file, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return os_error("cannot write", path);
        bytes.remove_prefix(written);
    }
    return {};
}

// The access list of a file, to be given to the file that replaces it.
class AccessList {
public:
    AccessList() = default;
    AccessList(const AccessList&) = delete;
    AccessList& operator=(const AccessList&) = delete;
    ~AccessList() {
        if (descriptor_) ::LocalFree(descriptor_);
    }

    // Reads the list of the open file `handle` (opened with READ_CONTROL).
    base::Result<void> read(HANDLE handle, const std::filesystem::path& path) {
        DWORD status = ::GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl_,
                                         nullptr, &descriptor_);
        if (status != ERROR_SUCCESS) return windows::failure("cannot read the permissions of " + path_to_utf8(path), status);
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        if (::GetSecurityDescriptorControl(descriptor_, &control, &revision)) protected_ = (control & SE_DACL_PROTECTED) != 0;
        return {};
    }

    // Sets it on the open file `handle` (opened with WRITE_DAC). A list that took entries
    // from its folder takes them from the folder again, as the old file would have.
    base::Result<void> apply(HANDLE handle, const std::filesystem::path& path) const {
        const SECURITY_INFORMATION what =
            DACL_SECURITY_INFORMATION | (protected_ ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
        DWORD status = ::SetSecurityInfo(handle, SE_FILE_OBJECT, what, nullptr, nullptr, dacl_, nullptr);
        if (status != ERROR_SUCCESS) return windows::failure("cannot set the permissions of " + path_to_utf8(path), status);
        return {};
    }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    PACL dacl_ = nullptr;  // inside descriptor_
    bool protected_ = false;
};

// Writes `bytes` to a new file beside `path` and moves it over `path` in one step, so a
// reader sees either the old content or the new one. The new file's name is unique and
// created only when absent, so nothing that was there under that name is written into.
// `keep`, when given, is set on the new file before it takes the name.
base::Result<void> replace_in_folder(const std::filesystem::path& path, std::string_view bytes,
                                     const AccessList* keep = nullptr) {
    const std::wstring temp_name =
        path.filename().native() + L".tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
        std::filesystem::path(base::random_token().substr(0, 12)).native();
    const std::filesystem::path temp = path.parent_path() / temp_name;
    Handle file(::CreateFileW(temp.c_str(), GENERIC_WRITE | WRITE_DAC, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
    if (!file) return os_error("cannot create", temp);
    auto discard = [&](base::Result<void> failed) {
        file.reset();
        ::DeleteFileW(temp.c_str());
        return failed;
    };
    if (keep)
        if (auto applied = keep->apply(file.get(), temp); !applied) return discard(applied);
    if (auto written = write_all(file.get(), bytes, temp); !written) return discard(written);
    // Flushed before the move, so that a crash cannot leave an empty file under the name.
    if (!::FlushFileBuffers(file.get())) return discard(os_error("cannot flush", temp));
    if (!::CloseHandle(file.release())) return discard(os_error("cannot close", temp));
    if (!::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return discard(os_error("cannot rename", temp));
    return {};
}

// What the system says about an open file or folder.
base::Result<BY_HANDLE_FILE_INFORMATION> information(HANDLE handle, const std::filesystem::path& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return os_error("cannot examine", path);
    return info;
}

// Opens an entry itself: a symbolic link or junction there is opened as what it is, not
// followed. Without FILE_SHARE_DELETE in `share`, nobody can rename or remove the entry
// while the handle is held.
HANDLE open_entry(const std::filesystem::path& path, DWORD share, DWORD access = FILE_READ_ATTRIBUTES) {
    return ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Opens every folder from the root down to `folder` and checks that none is a symbolic
// link or a junction. The handles are held (without delete sharing) until the caller is
// done, so no folder on the way can be swapped for a link after it was checked.
base::Result<std::vector<Handle>> hold_folders_without_links(const std::filesystem::path& folder,
                                                             const std::filesystem::path& target) {
    std::vector<Handle> held;
    std::filesystem::path current = folder.root_path();
    auto visit = [&](const std::filesystem::path& step) -> base::Result<void> {
        Handle handle(open_entry(step, FILE_SHARE_READ | FILE_SHARE_WRITE));
        if (!handle) return os_error("cannot open the folder", step);
        auto info = information(handle.get(), step);
        if (!info) return base::failure_of(info);
        if (info->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return base::fail("refusing to write " + path_to_utf8(target) +
                              ": a folder on its way is a symbolic link");
        if (!(info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return base::fail("cannot write " + path_to_utf8(target) + ": " + path_to_utf8(step) +
                              " is not a folder");
        held.push_back(std::move(handle));
        return {};
    };
    // A network path's root (\\server\) is no folder that opens; its first folder is the
    // share below it.
    const std::wstring root = folder.root_name().native();
    const bool network = root.size() > 2 && (root[0] == L'\\' || root[0] == L'/') && (root[1] == L'\\' || root[1] == L'/');
    if (!network) ZEL_TRY(visit(current));
    for (const auto& part : folder.relative_path()) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return base::fail("refusing to write " + path_to_utf8(target) + ": a path with \"..\"");
        current /= part;
        ZEL_TRY(visit(current));
    }
    return held;
}

// The string form of this process's user, for a security descriptor.
base::Result<std::wstring> user_sid_text() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return windows::last_error("cannot read this process's user");
    Handle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size ? size : 1);
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return windows::last_error("cannot read this process's user");
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return windows::last_error("cannot read this process's user");
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

}  // namespace

base::Result<void> create_new_file(const std::filesystem::path& path) {
    // CREATE_NEW fails on any name that exists, a symbolic link included.
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return os_error("cannot create", path);
    return {};
}

base::Result<std::string> read_file(const std::filesystem::path& path) {
    return read_file_prefix(path, std::string::npos);
}

base::Result<std::string> read_file_prefix(const std::filesystem::path& path, std::size_t max_bytes) {
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return os_error("cannot open", path);
    std::string out;
    char buffer[8192];
    while (out.size() < max_bytes) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min(sizeof buffer, max_bytes - out.size()));
        if (!::ReadFile(file.get(), buffer, want, &n, nullptr)) return os_error("cannot read", path);
        if (n == 0) break;
        out.append(buffer, n);
    }
    return out;
}

base::Result<void> create_directories(const std::filesystem::path& path) {
    if (path.empty()) return {};
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
        return base::fail("cannot create " + path_to_utf8(path) + ": a file has that name");
    }
    if (path.has_parent_path() && path.parent_path() != path) ZEL_TRY(platform::create_directories(path.parent_path()));
    if (!::CreateDirectoryW(path.c_str(), nullptr)) {
        const DWORD code = ::GetLastError();
        // Another thread or program may have made it in the meantime.
        attributes = ::GetFileAttributesW(path.c_str());
        if (code == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return {};
        return windows::failure("cannot create " + path_to_utf8(path), code);
    }
    return {};
}

base::Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
    return replace_in_folder(path, bytes);
}

base::Result<void> overwrite_file(const std::filesystem::path& path, std::string_view bytes) {
    if (!path.is_absolute() || !path.has_filename())
        return base::fail("refusing to write " + path_to_utf8(path) + ": not an absolute file path");
    auto folders = hold_folders_without_links(path.parent_path(), path);
    if (!folders) return base::failure_of(folders);
    AccessList permissions;
    bool replacing = false;
    {
        Handle existing(
            open_entry(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_READ_ATTRIBUTES | READ_CONTROL));
        if (existing) {
            auto info = information(existing.get(), path);
            if (!info) return base::failure_of(info);
            if (info->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                return base::fail("refusing to write through the symbolic link " + path_to_utf8(path));
            // A device name (NUL, CON, COM1) opens a device in any folder.
            if ((info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || ::GetFileType(existing.get()) != FILE_TYPE_DISK)
                return base::fail("refusing to write " + path_to_utf8(path) + ": not a regular file");
            // Another name for the same file may be one the person never chose; replacing
            // this name would leave that one stale.
            if (info->nNumberOfLinks > 1)
                return base::fail("refusing to write " + path_to_utf8(path) + ": it has other hard links");
            ZEL_TRY(permissions.read(existing.get(), path));
            replacing = true;
        } else if (DWORD code = ::GetLastError(); code != ERROR_FILE_NOT_FOUND) {
            return windows::failure("cannot examine " + path_to_utf8(path), code);
        }
    }
    return replace_in_folder(path, bytes, replacing ? &permissions : nullptr);
}

base::Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = ::GetLastError();
        return windows::failure("cannot rename " + path_to_utf8(from) + " to " + path_to_utf8(to), code);
    }
    return {};
}

base::Result<void> exchange_paths(const std::filesystem::path& a, const std::filesystem::path&) {
    // Windows has no call that swaps two names in one step; an update there runs an
    // installer instead of swapping folders.
    return base::fail("cannot exchange " + path_to_utf8(a) + ": Windows cannot swap two names in one step");
}

base::Result<std::filesystem::path> create_private_folder(const std::filesystem::path& parent,
                                                          std::string_view prefix) {
    auto sid = user_sid_text();
    if (!sid) return base::failure_of(sid);
    // A protected access list (nothing inherited from the parent) that lets this user
    // alone in, for the folder and everything created below it.
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + *sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return windows::last_error("cannot describe a private folder");
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    auto wide_prefix = windows::to_wide(prefix);
    if (!wide_prefix) {
        ::LocalFree(descriptor);
        return base::fail("cannot create a folder in " + path_to_utf8(parent) + ": its name is not UTF-8");
    }
    static constexpr wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = *wide_prefix;
        for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters / sizeof letters[0] - 1)];
        const std::filesystem::path folder = parent / name;
        if (::CreateDirectoryW(folder.c_str(), &security)) {
            ::LocalFree(descriptor);
            return folder;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            auto failed = os_error("cannot create a folder in", parent);
            ::LocalFree(descriptor);
            return failed;
        }
    }
    ::LocalFree(descriptor);
    return base::fail("cannot create a folder in " + path_to_utf8(parent) + ": every name tried was taken");
}

bool folder_is_writable(const std::filesystem::path& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    // Windows decides access by the folder's access list, which only the system can
    // evaluate in full; the plain answer is to try: create an entry and let it go at once.
    const std::filesystem::path probe = path / (L".zel-probe-" + std::filesystem::path(base::random_token()).native());
    Handle file(::CreateFileW(probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return static_cast<bool>(file);
}

}  // namespace platform
