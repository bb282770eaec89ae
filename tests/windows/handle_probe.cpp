// A child for the process tests: tells which files two handles of its own lead to, so the
// test can see what a started program inherits.
//   zel_windows_handle_probe HANDLE
// prints "error=PATH" for its standard error and "probe=PATH" for the handle whose value
// is given in hexadecimal, PATH being "none" when the handle names no file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/windows/win32.hpp"

namespace {

std::string final_path(HANDLE handle) {
    wchar_t path[4096];
    DWORD n = ::GetFinalPathNameByHandleW(handle, path, 4096, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= 4096) return "none";
    char utf8[16384];
    int m = ::WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(n), utf8, sizeof utf8, nullptr, nullptr);
    return m > 0 ? std::string(utf8, static_cast<std::size_t>(m)) : "none";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    auto value = std::strtoull(argv[1], nullptr, 16);
    std::printf("error=%s\nprobe=%s\n", final_path(::GetStdHandle(STD_ERROR_HANDLE)).c_str(),
                final_path(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value))).c_str());
    return 0;
}
