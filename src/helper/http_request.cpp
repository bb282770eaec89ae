#include "helper/http_request.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "base/ascii.hpp"
#include "shell/json.hpp"

namespace zel::forwarding {
namespace {

using namespace base::ascii;

constexpr std::string_view missing_target = "thiếu x-zelh-url";
constexpr std::string_view invalid_method = "invalid HTTP method";
constexpr std::string_view invalid_header_name = "invalid HTTP header name";
constexpr std::string_view invalid_header_value = "failed to parse header value";
constexpr std::string_view max_size_reached = "max size reached";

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

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return to_lower(x) == to_lower(y); });
}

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

std::optional<std::string_view> find_header(const std::map<std::string, std::string>& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (equals_ignoring_case(key, name)) return value;
    return std::nullopt;
}

// The extra request headers, or nothing when the text is absent or anything but a JSON
// object of strings. Such a text is dropped without a failure: the page's call still goes
// out, only without the headers it could not express.
nlohmann::json extra_headers(std::optional<std::string_view> text) {
    if (!text || !is_visible_ascii(*text)) return nlohmann::json::object();
    auto value = shell::parse_json(*text);
    if (!value || !value->is_object()) return nlohmann::json::object();
    for (const auto& [name, member] : value->items())
        if (!member.is_string()) return nlohmann::json::object();
    return std::move(*value);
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

bool is_visible_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t'; });
}

bool is_token(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return is_alpha(c) || is_digit(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

bool is_valid_header_value(std::string_view text) {
    // Bytes from 0x80 up are allowed as opaque data; what must never pass is a byte that
    // could end the field (CR, LF, NUL) or another control character.
    return std::ranges::all_of(text, [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b != 0x7F);
    });
}

std::string payload_body(bool json, std::string payload) {
    if (!json) return payload;
    auto value = shell::parse_json(payload);
    if (!value) return payload;  // not JSON after all: the bytes are what the page sent
    if (value->is_null()) return {};
    auto text = shell::to_json_text(*value);
    return text ? std::move(*text) : payload;
}

shell::Result<HttpRequest> read_invocation(const std::map<std::string, std::string>& headers,
                                                        std::string body) {
    auto target = find_header(headers, "x-zelh-url");
    if (!target || !is_visible_ascii(*target)) return shell::fail(std::string(missing_target));

    HttpRequest request;
    request.method = "GET";
    if (auto method = find_header(headers, "x-zelh-method"); method && is_visible_ascii(*method))
        request.method = *method;
    nlohmann::json extra = extra_headers(find_header(headers, "x-zelh-headers"));
    request.body = std::move(body);

    if (!is_token(request.method)) return shell::fail(std::string(invalid_method));
    auto uri = parse_uri(*target);
    if (!uri) return shell::fail(std::string(describe(uri.error())));
    request.uri = std::move(*uri);
    for (const auto& [name, value] : extra.items()) {
        if (!is_token(name) || name.size() > max_header_name_length)
            return shell::fail(std::string(invalid_header_name));
        const auto& text = value.get_ref<const std::string&>();
        if (!is_valid_header_value(text)) return shell::fail(std::string(invalid_header_value));
        if (request.headers.size() >= max_header_fields) return shell::fail(std::string(max_size_reached));
        request.headers.push_back({lowercase(name), text});
    }
    return request;
}

HttpAnswer text_answer(std::uint16_t status, std::string_view message) {
    return {status, {{"content-type", "text/plain; charset=utf-8"}}, std::string(message)};
}

std::size_t packed_meta_bound(const std::vector<HeaderField>& headers) {
    // Escaping at most doubles a visible-ASCII text; each member adds two pairs of quotes,
    // a colon and a comma.
    std::size_t bound = 4 + std::string_view(R"({"headers":{},"status":65535})").size();
    for (const auto& field : headers) bound += 2 * (field.name.size() + field.value.size()) + 6;
    return bound;
}

std::string package_answer(HttpAnswer answer) {
    nlohmann::json fields = nlohmann::json::object();
    for (const auto& field : answer.headers)
        if (is_visible_ascii(field.value)) fields[field.name] = field.value;  // a later field replaces an earlier one
    nlohmann::json meta = nlohmann::json::object();
    meta["headers"] = std::move(fields);
    meta["status"] = answer.status;
    auto text = shell::to_json_text(meta);
    // Only a header name that is not UTF-8 can make the writer fail, and the forwarding
    // step lets none through; should one arrive all the same, the page learns that the
    // answer could not be assembled instead of receiving a broken meta block.
    if (!text) return package_answer(text_answer(502, assembly_failed_text));

    const auto size = static_cast<std::uint32_t>(text->size());
    std::string prefix{char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
    prefix += *text;
    std::string out = std::move(answer.body);
    out.insert(0, prefix);
    return out;
}

}  // namespace zel::forwarding
