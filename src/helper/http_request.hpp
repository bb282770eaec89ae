#pragma once
// The half of helper_http that runs on the task runtime: reading the page's invocation
// into a request model, and packing the forwarding step's answer into the length-prefixed
// bytes the page receives. Nothing here touches the network.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"

namespace zel::forwarding {

// One header field: the name in lower case, the value as bytes.
struct HeaderField {
    std::string name;
    std::string value;
};

// Why a target text is not a URI the forwarder can read.
enum class UriFault {
    invalid_uri_char,   // a byte that may not appear where it stands
    invalid_scheme,     // a scheme that does not start with a letter
    invalid_authority,  // stray brackets, a second colon, '%' in the host, nothing after '@'
    invalid_port,       // a port that is not a decimal number up to 65535
    invalid_format,     // a text without scheme that is more than an authority
    scheme_missing,     // "://" with nothing before it
    authority_missing,  // "scheme://" followed by no authority
    path_missing,       // a query or fragment with nothing before it
    uri_too_long,
    empty_string,
    scheme_too_long,
};

// The English text the page receives for a fault.
std::string_view describe(UriFault fault);

// A target as the page wrote it. Accepted forms: "scheme://authority[path][?query][#fragment]",
// a bare authority ("127.0.0.1:4488"), a path ("/x?y") and "*". The fragment is dropped.
struct Uri {
    std::string scheme;           // as written; empty when the text has none
    bool has_authority = false;
    std::string userinfo;         // as written, without '@'
    std::string host;             // as written, brackets of an IPv6 literal kept
    std::optional<std::uint16_t> port;  // only when written; an empty port counts as none
    std::string path;             // as written; empty when the text has none
    std::optional<std::string> query;   // without '?'

    // The request target for the origin server: the path ("/" when empty) and the query.
    std::string path_and_query() const;
};

inline constexpr std::size_t max_uri_length = 65534;
inline constexpr std::size_t max_scheme_length = 64;

std::expected<Uri, UriFault> parse_uri(std::string_view text);

// Texts the page receives from the forwarder itself.
inline constexpr std::string_view refused_target_text = "Chỉ chuyển tiếp tới ZEL Helper (127.0.0.1:4488–4496)";
inline constexpr std::string_view foreign_helper_text =
    "Không chuyển tiếp: chương trình trên cổng này không thuộc người dùng hiện tại";
inline constexpr std::string_view lost_helper_prefix = "Mất kết nối ZEL Helper: ";
inline constexpr std::string_view assembly_failed_text = "Lỗi chuyển tiếp";

// What the command hands to the forwarding step.
struct HttpRequest {
    std::string method;  // an HTTP token, case kept
    Uri uri;
    std::vector<HeaderField> headers;
    std::string body;
};

// What the forwarding step hands back.
struct HttpAnswer {
    std::uint16_t status = 0;
    std::vector<HeaderField> headers;
    std::string body;
};

// Limits that keep absurd input from growing the request model without bound.
inline constexpr std::size_t max_header_fields = 32768;
inline constexpr std::size_t max_header_name_length = 65535;

// Byte classes of HTTP/1.1 that both halves use.
bool is_visible_ascii(std::string_view text);      // 0x20-0x7E and TAB only
bool is_token(std::string_view text);              // a method or header name
bool is_valid_header_value(std::string_view text);  // no control byte but TAB, no DEL

// Reads the invocation headers (names in any case) and the body into a request model,
// or fails with the text the page receives.
shell::Result<HttpRequest> read_invocation(const std::map<std::string, std::string>& headers,
                                                        std::string body);

// The request body for a payload: bytes pass unchanged; a JSON payload goes as its
// compact text with members in byte order, and JSON null as no body at all.
std::string payload_body(bool json, std::string payload);

// A short answer of the forwarder's own: one content-type field and the message.
HttpAnswer text_answer(std::uint16_t status, std::string_view message);

// An upper bound on the size of the packed meta block for these fields, so the
// forwarding step can reserve room for it in front of the body it reads.
std::size_t packed_meta_bound(const std::vector<HeaderField>& headers);

// The page's bytes: 4-byte big-endian length of the meta block, the compact meta block
// {"headers":{...},"status":N}, then the body. The body's buffer becomes the result's:
// when it has spare capacity for the meta block (see packed_meta_bound) the body only
// moves along inside it, so a large answer is never held twice.
std::string package_answer(HttpAnswer answer);

}  // namespace zel::forwarding
