// A stand-in for the signed installer that the update path downloads and starts: it
// appends one line to the file that ZEL_TEST_INSTALLER_RECORD names, its own path and then
// its arguments separated by tabs, and ends. One line per start, so a test sees how often
// it was started and how.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    wchar_t record[32768];
    if (::GetEnvironmentVariableW(L"ZEL_TEST_INSTALLER_RECORD", record, 32768) == 0) return 3;
    std::wstring line;
    wchar_t self[32768];
    DWORD n = ::GetModuleFileNameW(nullptr, self, 32768);
    line.append(self, n);
    for (int i = 1; i < argc; ++i) line += L"\t" + std::wstring(argv[i]);
    line += L"\n";
    int bytes = ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(), bytes, nullptr, nullptr);
    HANDLE file = ::CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 4;
    DWORD written = 0;
    BOOL ok = ::WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok ? 0 : 5;
}
