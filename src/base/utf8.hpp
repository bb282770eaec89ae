#pragma once
// UTF-8 as every part of the application reads it: one strict decoder, and what is built
// on it (telling UTF-8 from other bytes, showing other bytes as text).
#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// One step of decoding.
struct Utf8Step {
    char32_t code = 0;        // the code point; U+FFFD when `valid` is false
    std::size_t length = 0;   // bytes taken: the sequence, or the maximal ill-formed part (at least one)
    bool valid = false;
};

// Decodes the sequence at the start of `text`, which must not be empty. Overlong forms,
// surrogates and code points past the last plane are ill-formed; an ill-formed part is
// as long as the longest start of a well-formed sequence it holds, the way text decoders
// commonly count them.
Utf8Step decode_utf8(std::string_view text);

// True when `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);

// `bytes` as UTF-8 text: each maximal ill-formed part becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace base
