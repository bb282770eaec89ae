/*
 * Both conversions discard the converter's error, so callers cannot tell a failed conversion from
 * empty input, while co_copy reports a failed allocation as null.
 */
#include "shell/win32/com.hpp"

#include <cstring>

#include "platform/windows/wide.hpp"

namespace shell::detail::win32 {

std::string CoString::utf8() const { return text_ ? narrow(text_) : std::string(); }

std::wstring wide(std::string_view utf8) { return platform::windows::to_wide(utf8).value_or(std::wstring()); }

std::string narrow(std::wstring_view wide) { return platform::windows::to_utf8(wide).value_or(std::string()); }

LPWSTR co_copy(std::wstring_view text) {
    // One extra unit holds the terminator, which a view need not have: "abc" takes 4 * 2 = 8
    // bytes, and empty text still gets a non-null, terminated copy.
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
    copy[text.size()] = L'\0';
    return copy;
}

}  // namespace shell::detail::win32
