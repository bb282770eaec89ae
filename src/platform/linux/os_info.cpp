#include "platform/os_info.hpp"

#include <sys/utsname.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/ascii.hpp"

namespace platform {
namespace {

using namespace base::ascii;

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

bool all_of(std::string_view text, auto&& predicate) {
    for (char c : text)
        if (!predicate(c)) return false;
    return true;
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

std::optional<std::string> locale_tag(std::string_view name) {
    // language[_territory][.codeset][@modifier]
    std::string_view modifier;
    if (auto at = name.find('@'); at != std::string_view::npos) {
        modifier = name.substr(at + 1);
        name = name.substr(0, at);
    }
    if (auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    std::string_view language = name, territory;
    if (auto underscore = name.find('_'); underscore != std::string_view::npos) {
        language = name.substr(0, underscore);
        territory = name.substr(underscore + 1);
    }
    // A language has two or three letters, which also keeps out the portable locales
    // "C" and "POSIX": they name no language at all.
    if (language.size() < 2 || language.size() > 3 || !all_of(language, is_alpha)) return std::nullopt;
    const bool region_letters = territory.size() == 2 && all_of(territory, is_alpha);
    const bool region_digits = territory.size() == 3 && all_of(territory, is_digit);
    if (!territory.empty() && !region_letters && !region_digits) return std::nullopt;

    std::string tag;
    for (char c : language) tag.push_back(to_lower(c));
    // The only modifiers with a tag of their own are the writing systems; the others
    // ("euro", collation variants) have no bearing on the language.
    if (modifier == "latin") tag += "-Latn";
    else if (modifier == "cyrillic") tag += "-Cyrl";
    else if (modifier == "devanagari") tag += "-Deva";
    if (!territory.empty()) {
        tag.push_back('-');
        for (char c : territory) tag.push_back(to_upper(c));
    }
    return tag;
}

std::optional<std::string> user_locale_tag() {
    // The first of these that is set and not empty decides the language of messages.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(variable); value && *value) return locale_tag(value);
    return std::nullopt;
}

}  // namespace platform
