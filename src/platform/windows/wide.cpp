/*
 * Converts text strictly between UTF-8 and UTF-16, with two system calls each way: the first
 * measures and validates, the second fills a string of exactly that size. The input length is
 * passed explicitly, so the views need no terminator and none is counted in the result.
 */
#include "platform/windows/wide.hpp"

#include <climits>

#include "platform/windows/win32.hpp"

namespace platform::windows {

base::Result<std::wstring> to_wide(std::string_view utf8) {
    // Must come first: the system call rejects a length of zero, which would turn empty text into
    // an error.
    if (utf8.empty()) return std::wstring();
    if (utf8.find('\0') != std::string_view::npos) return base::fail("text with a NUL character");
    if (utf8.size() > static_cast<std::size_t>(INT_MAX)) return base::fail("text too long for Windows");
    const int in = static_cast<int>(utf8.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, nullptr, 0);
    if (n <= 0) return base::fail("text that is not UTF-8");
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, out.data(), n);
    return out;
}

base::Result<std::string> to_utf8(std::wstring_view wide) {
    if (wide.empty()) return std::string();
    // The length is cast to int below. Unlike to_wide, an embedded NUL is converted like other
    // characters.
    if (wide.size() > static_cast<std::size_t>(INT_MAX)) return base::fail("text too long");
    const int in = static_cast<int>(wide.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), in, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return base::fail("text with an unpaired surrogate");
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), in, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace platform::windows
