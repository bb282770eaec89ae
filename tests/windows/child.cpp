/*
 * Lets a test program start itself again as a child process that runs one named function.
 * run_child launches the same executable with --child, the name and the arguments, waits, and
 * returns the exit code; in the new process run_child_mode looks the name up and calls the
 * function. The function must therefore be registered in the child as well, before run_child_mode
 * is called. hex and unhex turn bytes into wide text and back.
 */
#include "child.hpp"

#include <map>

#include "platform/folders.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/win32.hpp"

#include <shellapi.h>

namespace zel_test {
namespace {

// Being local to the function, the map is built on first use, so registrations made during static
// initialisation find it whatever the order of the source files.
std::map<std::wstring, ChildMain>& modes() {
    static std::map<std::wstring, ChildMain> registered;
    return registered;
}

}  // namespace

bool register_child(const std::wstring& name, ChildMain main) {
    modes()[name] = std::move(main);
    return true;
}

std::optional<int> run_child_mode() {
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!words) return std::nullopt;
    std::vector<std::wstring> arguments(words, words + count);
    ::LocalFree(words);
    // An empty result means that this is not a child run and the caller should carry on as usual.
    if (arguments.size() < 3 || arguments[1] != L"--child") return std::nullopt;
    auto mode = modes().find(arguments[2]);
    // 120 tells the parent that the name is not registered.
    if (mode == modes().end()) return 120;
    return mode->second(std::vector<std::wstring>(arguments.begin() + 3, arguments.end()));
}

int run_child(const std::wstring& name, const std::vector<std::wstring>& arguments,
              const std::optional<std::filesystem::path>& output) {
    auto self = platform::executable_path();
    if (!self) return -1;
    std::vector<std::wstring> words{L"--child", name};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::wstring command = platform::windows::command_line(*self, words);

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    platform::windows::Handle out;
    if (output) {
        out = platform::windows::Handle(::CreateFileW(output->c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out) return -1;
    } else {
        out = platform::windows::Handle(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                      &inherit, OPEN_EXISTING, 0, nullptr));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out.get();
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // Inheritance has to be on for the child to get the output handle, and the command buffer must
    // be writable because CreateProcessW may change it.
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                          &process))
        return -1;
    ::CloseHandle(process.hThread);
    platform::windows::Handle child(process.hProcess);
    ::WaitForSingleObject(child.get(), INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(child.get(), &code);
    return static_cast<int>(code);
}

std::wstring hex(const std::string& bytes) {
    static constexpr wchar_t digits[] = L"0123456789abcdef";
    std::wstring out;
    // unsigned char keeps bytes above 127 from becoming negative indexes: 0xc3 gives c and 3.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string unhex(const std::wstring& digits) {
    auto value = [](wchar_t c) { return c <= L'9' ? c - L'0' : c - L'a' + 10; };
    std::string out;
    // Expects lower-case digits, as hex writes them: c3 becomes 12 * 16 + 3 = 195. A lone last
    // digit is dropped.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<char>(value(digits[i]) * 16 + value(digits[i + 1])));
    return out;
}

}  // namespace zel_test
