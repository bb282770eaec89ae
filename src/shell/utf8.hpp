#pragma once
// Telling UTF-8 text from other bytes.
#include <string_view>

namespace shell {

// True when `text` is well-formed UTF-8: no overlong forms, surrogates or code points past
// the last plane.
bool is_utf8(std::string_view text);

}  // namespace shell
