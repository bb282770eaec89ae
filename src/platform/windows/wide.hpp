#pragma once
// Windows speaks UTF-16; the rest of the program speaks UTF-8. The Windows backends convert
// text between the two only here, strictly: an ill-formed input is an error rather than a
// string with replacement characters in it. Paths go through platform/utf8_path.hpp.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace platform::windows {

// UTF-8 to UTF-16; fails on bytes that are not UTF-8 and on an embedded NUL, which no
// Windows call could take.
base::Result<std::wstring> to_wide(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate (which Windows file names may hold) fails.
base::Result<std::string> to_utf8(std::wstring_view wide);

}  // namespace platform::windows
