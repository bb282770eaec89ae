/*
 * Converts paths between UTF-8 and UTF-16 without ever reporting a failure: ill-formed input
 * becomes U+FFFD in both directions. A file name that holds an unpaired surrogate therefore does
 * not survive a round trip and no longer names the same file.
 */
#include "platform/utf8_path.hpp"

#include "base/utf8.hpp"

namespace platform {

// Windows names files in UTF-16. The conversions are written out here because the
// standard library's throw on ill-formed input, and its narrow ones assume the active
// code page.
std::filesystem::path path_from_utf8(std::string_view utf8) {
    std::wstring wide;
    wide.reserve(utf8.size());
    while (!utf8.empty()) {
        // The loop ends only if every step consumes something, so it relies on a nonzero length
        // even for an ill-formed part.
        auto step = base::decode_utf8(utf8);
        utf8.remove_prefix(step.length);
        char32_t code = step.code;  // U+FFFD for an ill-formed part
        if (code < 0x10000) {
            wide.push_back(static_cast<wchar_t>(code));
        } else {
            // Above U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper ten bits
            // 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
            code -= 0x10000;
            wide.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
            wide.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
        }
    }
    return std::filesystem::path(std::move(wide));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    std::u8string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t code = static_cast<char16_t>(wide[i]);
        // The bound on i + 1 keeps a high surrogate at the very end from reading past the text;
        // the ++i below consumes the low half, so it is not met again as a lone one.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char16_t>(wide[++i]) - 0xDC00);
        else if (code >= 0xD800 && code <= 0xDFFF)
            code = 0xFFFD;  // a surrogate without its partner
        if (code < 0x80) {
            out.push_back(static_cast<char8_t>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char8_t>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char8_t>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char8_t>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char8_t>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char8_t>(0x80 | (code & 0x3F)));
        } else {
            // U+1F600 comes out as F0 9F 98 80.
            out.push_back(static_cast<char8_t>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char8_t>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char8_t>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char8_t>(0x80 | (code & 0x3F)));
        }
    }
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

}  // namespace platform
