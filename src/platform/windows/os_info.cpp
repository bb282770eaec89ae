#include "platform/os_info.hpp"

#include <string>

#include "platform/windows/system_error.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win32.hpp"

namespace platform {
namespace {

// The processor the system runs on, not the one this program was built for: a 32-bit or
// emulated build still reports the machine's own.
std::string architecture_name(WORD architecture) {
    switch (architecture) {
    case PROCESSOR_ARCHITECTURE_AMD64: return "x86_64";
    case PROCESSOR_ARCHITECTURE_INTEL: return "x86";
    case PROCESSOR_ARCHITECTURE_ARM64: return "aarch64";
    case PROCESSOR_ARCHITECTURE_ARM: return "arm";
    }
    return "unknown";
}

// RtlGetVersion answers the true version; GetVersionEx answers what the program's
// manifest claims to support. It lives in ntdll, which every process has loaded.
using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

}  // namespace

base::Result<OsInfo> os_info() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return windows::last_error("cannot ask the system its version");
    auto get_version = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "RtlGetVersion")));
    if (!get_version) return windows::last_error("cannot ask the system its version");
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (LONG status = get_version(&version); status != 0)
        return base::fail("cannot ask the system its version: status " + std::to_string(status));
    SYSTEM_INFO system{};
    ::GetNativeSystemInfo(&system);
    return OsInfo{
        .arch = architecture_name(system.wProcessorArchitecture),
        .exe_extension = "exe",
        .family = "windows",
        .type = "windows",
        .platform = "windows",
        .version = std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) + "." +
                   std::to_string(version.dwBuildNumber),
    };
}

std::optional<std::string> user_locale_tag() {
    // The language the user reads the system's own texts in, as a tag ("vi-VN").
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) <= 0)
        return std::nullopt;
    auto tag = windows::to_utf8(name);
    if (!tag || tag->empty()) return std::nullopt;
    return *tag;
}

}  // namespace platform
