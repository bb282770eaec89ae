#include "platform/processes.hpp"

#include <optional>

#include "platform/windows/handle.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win32.hpp"

#include <shellapi.h>
#include <tlhelp32.h>
#include <winternl.h>

namespace platform {
namespace {

using windows::Handle;

// What is needed to read a process's image path and command line: the first needs only
// the limited query right; reading the command line from the process's memory needs
// the full one and the right to read its memory.
constexpr DWORD reading_rights = PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

std::filesystem::path read_executable(HANDLE process) {
    std::wstring name(32768, L'\0');
    DWORD size = static_cast<DWORD>(name.size());
    if (!::QueryFullProcessImageNameW(process, 0, name.data(), &size)) return {};
    name.resize(size);
    return std::filesystem::path(std::move(name));
}

// The command line as the process was given it, from its own memory: the process block
// (PEB) names its parameters, which hold the line. This is what the system's tools read
// too; it needs no management service, which may be missing or disabled.
std::optional<std::wstring> read_command_line_text(HANDLE process) {
    PROCESS_BASIC_INFORMATION basic{};
    ULONG length = 0;
    if (::NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &length) != 0 ||
        !basic.PebBaseAddress)
        return std::nullopt;
    PEB peb{};
    SIZE_T got = 0;
    if (!::ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &got) || got != sizeof peb ||
        !peb.ProcessParameters)
        return std::nullopt;
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (!::ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, &got) ||
        got != sizeof parameters)
        return std::nullopt;
    const UNICODE_STRING& line = parameters.CommandLine;
    if (!line.Buffer || line.Length == 0 || line.Length % sizeof(wchar_t) != 0) return std::nullopt;
    std::wstring text(line.Length / sizeof(wchar_t), L'\0');
    if (!::ReadProcessMemory(process, line.Buffer, text.data(), line.Length, &got) || got != line.Length)
        return std::nullopt;
    return text;
}

// The command line split into arguments by the rules every program's runtime splits its
// own by (CommandLineToArgvW's), program first. A line that cannot be read or is not
// text gives nothing, as a process without arguments is not one that can be judged.
std::optional<std::vector<std::string>> read_args(HANDLE process) {
    auto line = read_command_line_text(process);
    // An empty line would be taken as a request for our own program's name.
    if (!line || line->find_first_not_of(L" \t") == std::wstring::npos) return std::nullopt;
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(line->c_str(), &count);
    if (!words) return std::nullopt;
    std::vector<std::string> args;
    bool whole = true;
    for (int i = 0; i < count; ++i) {
        auto text = windows::to_utf8(words[i]);
        if (!text) {
            whole = false;
            break;
        }
        args.push_back(std::move(*text));
    }
    ::LocalFree(words);
    if (!whole) return std::nullopt;
    return args;
}

}  // namespace

std::vector<ProcessInfo> list_processes() {
    std::vector<ProcessInfo> out;
    Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return out;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        // 0 is the idle process, which has no command line.
        if (entry.th32ProcessID == 0) continue;
        Handle process(::OpenProcess(reading_rights, FALSE, entry.th32ProcessID));
        if (!process) continue;  // another user's, a protected one, or one that has ended
        auto args = read_args(process.get());
        if (!args) continue;
        out.push_back({entry.th32ProcessID, read_executable(process.get()), std::move(*args)});
    }
    return out;
}

base::Result<void> kill_process(const ProcessInfo& process) {
    // A handle first, then the check: while it is open the system gives the process's id
    // to no other process, so the one checked is the one ended. If the id had been
    // taken by another process before the handle was opened, the check sees that process
    // and refuses.
    Handle handle(::OpenProcess(reading_rights | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process.pid));
    if (!handle) return windows::last_error("cannot open process " + std::to_string(process.pid));
    if (::WaitForSingleObject(handle.get(), 0) != WAIT_TIMEOUT) return base::fail("the process has ended");
    // The executable as well as the command line: a process started under the same id
    // since the listing is no longer the one judged.
    auto args = read_args(handle.get());
    if (!args || *args != process.args || read_executable(handle.get()) != process.executable)
        return base::fail("the process is no longer the one that was listed");
    return windows::check(::TerminateProcess(handle.get(), 1), "cannot end process " + std::to_string(process.pid));
}

}  // namespace platform
