#pragma once
// Packing the forwarding step's answer into the one byte array the page receives: a
// 4-byte big-endian length, the compact meta block {"headers":{...},"status":N}, then the
// body unchanged. The length prefix lets any body reach the page without a text encoding.
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "helper/http_message.hpp"

namespace zel::forwarding {

// The text of the 502 answer given when an answer cannot be assembled, by the packer
// here or by the forwarding step while it reads the helper's head.
inline constexpr std::string_view assembly_failed_text = "Lỗi chuyển tiếp";

// An upper bound on the size of the packed meta block for these fields, so the
// forwarding step can reserve room for it in front of the body it reads.
std::size_t packed_meta_bound(const std::vector<HeaderField>& headers);

// The page's bytes for an answer. Header values that are not visible ASCII are left out,
// and of a repeated name the last value wins. The body's buffer becomes the result's:
// when it has spare capacity for the meta block (see packed_meta_bound) the body only
// moves along inside it, so a large answer is never held twice.
std::string package_answer(HttpAnswer answer);

// The page's bytes for any answer. For one whose body is in a file, the length prefix and
// meta block are written into the room the forwarding step left in front of the body, and
// the bytes are that stretch of the file: the body is neither read back nor copied. An
// answer that cannot be assembled there becomes the 502 text answer, in memory.
std::variant<std::string, shell::FileBody> package_answer_anywhere(HttpAnswer answer);

}  // namespace zel::forwarding
