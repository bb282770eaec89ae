#include "base/wildcard.hpp"

#include "base/ascii.hpp"

namespace base {
bool wildcard_match(std::string_view pattern, std::string_view text, LetterCase letters) {
    auto same = [letters](char a, char b) { return letters == LetterCase::exact ? a == b : ascii::to_lower(a) == ascii::to_lower(b); };
    // Greedy, with one point to step back to: on a mismatch the last '*' takes one more
    // character. Linear in practice, never worse than pattern × text.
    std::size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && same(pattern[p], text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace base
