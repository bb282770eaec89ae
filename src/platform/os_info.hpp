#pragma once
// Facts about the operating system the application runs on, as pages are told them.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace platform {

struct OsInfo {
    std::string arch;           // processor architecture, e.g. "x86_64", "aarch64"
    std::string exe_extension;  // of executables, without the dot; "" where there is none
    std::string family;         // "unix" or "windows"
    std::string type;           // e.g. "linux"
    std::string platform;       // e.g. "linux"
    std::string version;        // the kernel's or system's release
};

// Asks the system once; fails only when the system will not say.
base::Result<OsInfo> os_info();

// The user's language and region as a BCP-47 tag ("vi-VN"), from the locale variables
// that decide the language of messages; nullopt when they name none.
std::optional<std::string> user_locale_tag();

// Turns a POSIX locale name ("vi_VN.UTF-8", "sr_RS@latin") into a BCP-47 tag ("vi-VN",
// "sr-Latn-RS"). The portable locales "C" and "POSIX", an empty name and names that do
// not have the language[_territory][.codeset][@modifier] shape give nullopt.
std::optional<std::string> locale_tag(std::string_view posix_locale);

}  // namespace platform
