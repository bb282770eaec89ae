#pragma once
// The target of a helper_http call, read from the text the page put in "x-zelh-url".
//
// This is deliberately not base::Url. That parser reads URLs the web engine has already
// normalised and only says yes or no: it strips surrounding blanks, turns '\' into '/',
// lower-cases scheme and host, forgets a port equal to the scheme's default and refuses
// every relative form. The forwarder needs the opposite on each count. The page's text is
// taken as written, so that only the exact host "127.0.0.1" with an explicitly written
// helper port is ever reached; a bare authority and a path alone are readable forms of a
// target (and are then refused or forwarded by the same check); and a text that cannot be
// read must name its fault, because the page receives a fixed English text for each.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zel::forwarding {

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

}  // namespace zel::forwarding
