#include "helper/target_uri.hpp"

#include <algorithm>

#include "base/ascii.hpp"

namespace zel::forwarding {
namespace {

using namespace base::ascii;

bool is_scheme_char(char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }

// Unreserved and sub-delimiter characters, the authority's own delimiters, and '%' (which
// only the user information may use).
bool is_authority_char(char c) {
    return is_alpha(c) || is_digit(c) || std::string_view("-._~!$&'()*+,;=:@[]%").find(c) != std::string_view::npos;
}

// Path, query and fragment take every visible character but space. Browsers and other
// clients send characters such as '|', '{' or '^' unescaped, helpers accept them, and
// none of them can end the request line early, so refusing them would only break pages.
bool is_target_char(char c) { return c >= 0x21 && c <= 0x7E; }

std::optional<UriFault> read_port(std::string_view text, Uri& uri) {
    // An empty port ("host:") is allowed by the URI grammar and means no port was given.
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (!is_digit(c)) return UriFault::invalid_port;
        value = value * 10 + unsigned(c - '0');
        if (value > 65535) return UriFault::invalid_port;
    }
    uri.port = std::uint16_t(value);
    return std::nullopt;
}

std::optional<UriFault> read_authority(std::string_view authority, Uri& uri) {
    if (!std::ranges::all_of(authority, is_authority_char)) return UriFault::invalid_uri_char;
    uri.has_authority = true;

    // The host is what follows the last '@': "127.0.0.1:4488@evil.example" names
    // evil.example, exactly as every HTTP client would read it.
    std::string_view host_port = authority;
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        if (at + 1 == authority.size()) return UriFault::invalid_authority;
        std::string_view userinfo = authority.substr(0, at);
        if (userinfo.find_first_of("[]") != std::string_view::npos) return UriFault::invalid_authority;
        uri.userinfo = userinfo;
        host_port = authority.substr(at + 1);
    }
    if (host_port.find('%') != std::string_view::npos) return UriFault::invalid_authority;

    std::string_view host = host_port;
    std::optional<std::string_view> port;
    if (host_port.starts_with('[')) {
        auto close = host_port.find(']');
        if (close == std::string_view::npos) return UriFault::invalid_authority;
        std::string_view literal = host_port.substr(1, close - 1);
        if (literal.empty() || !std::ranges::all_of(literal, [](char c) { return is_hex(c) || c == ':' || c == '.'; }))
            return UriFault::invalid_authority;
        host = host_port.substr(0, close + 1);
        std::string_view after = host_port.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return UriFault::invalid_authority;
            port = after.substr(1);
        }
    } else {
        if (host_port.find_first_of("[]") != std::string_view::npos) return UriFault::invalid_authority;
        if (auto colon = host_port.find(':'); colon != std::string_view::npos) {
            // "host:1:2" has no reading that every client would share.
            if (host_port.find(':', colon + 1) != std::string_view::npos) return UriFault::invalid_authority;
            host = host_port.substr(0, colon);
            port = host_port.substr(colon + 1);
        }
    }
    uri.host = host;
    if (port) return read_port(*port, uri);
    return std::nullopt;
}

// `rest` is empty or starts with '/', '?' or '#'.
std::optional<UriFault> read_path_and_query(std::string_view rest, Uri& uri) {
    if (!std::ranges::all_of(rest, is_target_char)) return UriFault::invalid_uri_char;
    rest = rest.substr(0, rest.find('#'));  // the fragment never leaves the page
    auto question = rest.find('?');
    uri.path = rest.substr(0, question);
    if (question != std::string_view::npos) uri.query = std::string(rest.substr(question + 1));
    return std::nullopt;
}

}  // namespace

std::string_view describe(UriFault fault) {
    switch (fault) {
    case UriFault::invalid_uri_char: return "invalid uri character";
    case UriFault::invalid_scheme: return "invalid scheme";
    case UriFault::invalid_authority: return "invalid authority";
    case UriFault::invalid_port: return "invalid port";
    case UriFault::invalid_format: return "invalid format";
    case UriFault::scheme_missing: return "scheme missing";
    case UriFault::authority_missing: return "authority missing";
    case UriFault::path_missing: return "path missing";
    case UriFault::uri_too_long: return "uri too long";
    case UriFault::empty_string: return "empty string";
    case UriFault::scheme_too_long: return "scheme too long";
    }
    return "invalid format";
}

std::string Uri::path_and_query() const {
    std::string out = path.empty() ? "/" : path;
    if (query) out.append("?").append(*query);
    return out;
}

std::expected<Uri, UriFault> parse_uri(std::string_view text) {
    if (text.empty()) return std::unexpected(UriFault::empty_string);
    if (text.size() > max_uri_length) return std::unexpected(UriFault::uri_too_long);
    Uri uri;
    std::optional<UriFault> fault;

    if (text.front() == '/') {
        fault = read_path_and_query(text, uri);
    } else if (text.front() == '?' || text.front() == '#') {
        return std::unexpected(UriFault::path_missing);
    } else {
        std::size_t run = 0;
        while (run < text.size() && is_scheme_char(text[run])) ++run;
        if (text.substr(run).starts_with("://")) {
            if (run == 0) return std::unexpected(UriFault::scheme_missing);
            if (run > max_scheme_length) return std::unexpected(UriFault::scheme_too_long);
            if (!is_alpha(text.front())) return std::unexpected(UriFault::invalid_scheme);
            uri.scheme = text.substr(0, run);
            std::string_view rest = text.substr(run + 3);
            auto end = std::min(rest.find_first_of("/?#"), rest.size());
            if (end == 0) return std::unexpected(UriFault::authority_missing);
            fault = read_authority(rest.substr(0, end), uri);
            if (!fault) fault = read_path_and_query(rest.substr(end), uri);
        } else {
            // Without "scheme://" the only other absolute reading is a bare authority such
            // as "127.0.0.1:4488"; anything after it would be a guess.
            auto end = std::min(text.find_first_of("/?#"), text.size());
            fault = read_authority(text.substr(0, end), uri);
            if (!fault && end != text.size()) fault = UriFault::invalid_format;
        }
    }
    if (fault) return std::unexpected(*fault);
    return uri;
}

}  // namespace zel::forwarding
