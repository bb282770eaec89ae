#pragma once
// The byte classes of HTTP/1.1 that decide what may travel in a request line or a header
// field. Both halves of helper_http apply them: the invocation reader to what the page
// sends, the forwarding step to what the helper answers. They are HTTP's own rules, not
// general ASCII classes, so they live beside the forwarder rather than in base::ascii.
#include <algorithm>
#include <string_view>

#include "base/ascii.hpp"

namespace zel::forwarding {

// 0x20-0x7E and TAB only: what a text must be to pass through a header unchanged.
inline bool is_visible_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t'; });
}

// A method or header name: one or more token characters.
inline bool is_token(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return base::ascii::is_alpha(c) || base::ascii::is_digit(c) ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

// No control byte but TAB, and no DEL. Bytes from 0x80 up are allowed as opaque data; what
// must never pass is a byte that could end the field (CR, LF, NUL) or another control
// character.
inline bool is_valid_header_value(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b != 0x7F);
    });
}

}  // namespace zel::forwarding
