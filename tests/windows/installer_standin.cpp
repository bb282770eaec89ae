// Stands in for the application in the installer's test: each start appends one line to
// the file that ZEL_STANDIN_RECORD names, holding the stand-in's generation (the build
// gives 1 to the one in the older installer, 2 to the newer), the program's own path and
// then its arguments, separated by tabs, in UTF-8. So the test sees that the newly
// installed program, and no other, was started after an update, and with which arguments.
// Nothing is recorded when the variable is not set. Started with "--hold <ms>", it stays
// running that long after recording, as an app that has not ended yet would, holding its
// executable.
#include <windows.h>

#include <cwchar>
#include <string>

#ifndef ZEL_STANDIN_GENERATION
#error "the build names the stand-in's generation"
#endif

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t record[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"ZEL_STANDIN_RECORD", record, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 0;

    wchar_t self[MAX_PATH];
    const DWORD self_length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (self_length == 0 || self_length >= MAX_PATH) return 1;
    std::string line = std::to_string(ZEL_STANDIN_GENERATION) + '\t' + utf8(self);
    for (int i = 1; i < argc; ++i) line += '\t' + utf8(argv[i]);
    line += '\n';

    HANDLE file = CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != line.size()) return 1;
    if (argc == 3 && std::wcscmp(argv[1], L"--hold") == 0) Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    return 0;
}
