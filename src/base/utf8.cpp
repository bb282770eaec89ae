/*
 * Decodes UTF-8 one step at a time; the validity check and the lossy copy both walk their text by
 * the length each step reports. That length is at least 1 even for bad input, so both loops reach
 * the end.
 */
#include "base/utf8.hpp"

namespace base {

// The text must not be empty, since the lead byte is read unchecked.
Utf8Step decode_utf8(std::string_view text) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = at(0);
    if (lead < 0x80) return {lead, 1, true};
    // The second byte's range depends on the lead byte: that is where overlong forms,
    // surrogates and code points past U+10FFFF are told apart; later bytes are plain
    // continuation bytes.
    std::size_t needed = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) needed = 1, code = lead & 0x1F;
    else if (lead == 0xE0) needed = 2, low = 0xA0, code = lead & 0x0F;
    else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) needed = 2, code = lead & 0x0F;
    else if (lead == 0xED) needed = 2, high = 0x9F, code = lead & 0x0F;
    else if (lead == 0xF0) needed = 3, low = 0x90, code = lead & 0x07;
    else if (lead >= 0xF1 && lead <= 0xF3) needed = 3, code = lead & 0x07;
    else if (lead == 0xF4) needed = 3, high = 0x8F, code = lead & 0x07;
    std::size_t end = 1;
    while (end <= needed && end < text.size()) {
        unsigned char c = at(end);
        bool fits = end == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
        if (!fits) break;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (c & 0x3F);
        ++end;
    }
    // A byte that cannot lead leaves needed at 0 and end at 1, so the count alone would pass it.
    if (needed > 0 && end == needed + 1) return {code, end, true};
    // The length covers the bytes that fitted: a cut-off E2 82 becomes one replacement, while E0
    // 80 becomes two.
    return {U'\uFFFD', end, false};
}

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto step = decode_utf8(text.substr(i));
        if (!step.valid) return false;
        i += step.length;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto step = decode_utf8(bytes.substr(i));
        if (step.valid)
            out.append(bytes.substr(i, step.length));
        else
            out += "\xEF\xBF\xBD";
        i += step.length;
    }
    return out;
}

}  // namespace base
