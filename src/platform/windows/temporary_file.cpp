// Files for large bodies on Windows. A Windows file always has a name while it is open,
// so the nearest to an unnamed file is used: a new file under a random name, opened with
// no sharing at all (nothing else can open it, not even this user's other programs) and
// with delete-on-close, so the system removes it when its last handle closes, however the
// program ends. The handle is not inherited by child processes.
#include "platform/temporary_file.hpp"

#include <algorithm>

#include "base/random_token.hpp"
#include "platform/utf8_path.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/win32.hpp"

namespace platform {
namespace {

HANDLE native(NativeHandle file) { return static_cast<HANDLE>(file); }

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return where;
}

}  // namespace

base::Result<UniqueHandle> open_unnamed_file(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / (L"zel-body-" + std::filesystem::path(base::random_token()).native());
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return windows::last_error("cannot open an unnamed file in " + path_to_utf8(folder));
    return UniqueHandle(file);
}

base::Result<void> write_at(NativeHandle file, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        OVERLAPPED where = at(offset);
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(native(file), bytes.data(), chunk, &written, &where))
            return windows::last_error("cannot write a temporary file");
        if (written == 0) return base::fail("cannot write a temporary file: nothing was written");
        bytes.remove_prefix(written);
        offset += written;
    }
    return {};
}

base::Result<std::size_t> read_at(NativeHandle file, char* into, std::size_t size, std::uint64_t offset) {
    OVERLAPPED where = at(offset);
    DWORD read = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(native(file), into, chunk, &read, &where)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
        return windows::last_error("cannot read a temporary file");
    }
    return static_cast<std::size_t>(read);
}

base::Result<void> seek_to(NativeHandle file, std::uint64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(native(file), to, nullptr, FILE_BEGIN)) return windows::last_error("cannot seek in a temporary file");
    return {};
}

}  // namespace platform
