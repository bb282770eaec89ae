#include "platform/os_info.hpp"

#include <sys/utsname.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>


namespace platform {
namespace {

// The kernel names some architectures differently from the names pages get everywhere
// else (the name a compiler target uses); the common ones are translated, the rest
// pass through as the kernel says them.
std::string architecture_name(std::string_view machine) {
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86" && machine[1] >= '3' && machine[1] <= '6')
        return "x86";
    if (machine == "amd64") return "x86_64";
    if (machine == "arm64") return "aarch64";
    if (machine.starts_with("armv") || machine == "arm") return "arm";
    if (machine == "ppc64le" || machine == "ppc64") return "powerpc64";
    if (machine == "ppc") return "powerpc";
    return std::string(machine);
}

}  // namespace

base::Result<OsInfo> os_info() {
    struct utsname names {};
    if (::uname(&names) != 0) return base::fail(std::string("cannot ask the kernel its name: ") + std::strerror(errno));
    return OsInfo{
        .arch = architecture_name(names.machine),
        .exe_extension = "",
        .family = "unix",
        .type = "linux",
        .platform = "linux",
        .version = names.release,
    };
}

std::optional<std::string> user_locale_tag() {
    // The first of these that is set and not empty decides the language of messages.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(variable); value && *value) return locale_tag(value);
    return std::nullopt;
}

}  // namespace platform
