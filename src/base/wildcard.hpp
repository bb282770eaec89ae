#pragma once
// Matching text against patterns whose only special character is '*' (any run of
// characters, the empty one included).
#include <string_view>

namespace base {

enum class LetterCase { exact, ignore_ascii };

bool wildcard_match(std::string_view pattern, std::string_view text, LetterCase letters = LetterCase::exact);

}  // namespace base
