// POSIX locale names ("vi_VN.UTF-8") turned into the language tags pages use ("vi-VN").
// Plain text work that asks no system, so every backend shares it.
#include <string>
#include <string_view>

#include "base/ascii.hpp"
#include "platform/os_info.hpp"

namespace platform {
namespace {

using namespace base::ascii;

bool all_of(std::string_view text, auto&& predicate) {
    for (char c : text)
        if (!predicate(c)) return false;
    return true;
}

}  // namespace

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

}  // namespace platform
