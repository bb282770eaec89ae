#include "helper/helper_http_invocation.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "base/ascii.hpp"
#include "helper/http_syntax.hpp"
#include "shell/bridge/json.hpp"

namespace zel::forwarding {
namespace {

constexpr std::string_view missing_target = "thiếu x-zelh-url";
constexpr std::string_view invalid_method = "invalid HTTP method";
constexpr std::string_view invalid_header_name = "invalid HTTP header name";
constexpr std::string_view invalid_header_value = "failed to parse header value";
constexpr std::string_view max_size_reached = "max size reached";

// The map orders its keys by case, hence the scan; of keys differing only in case, the first in
// byte order wins. The view points into the map and must not outlive it.
std::optional<std::string_view> find_header(const std::map<std::string, std::string>& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (base::ascii::equals_ignoring_case(key, name)) return value;
    return std::nullopt;
}

// The extra request headers, or nothing when the text is absent or anything but a JSON
// object of strings. Such a text is dropped without a failure: the page's call still goes
// out, only without the headers it could not express.
nlohmann::json extra_headers(std::optional<std::string_view> text) {
    if (!text || !is_visible_ascii(*text)) return nlohmann::json::object();
    auto value = shell::parse_json(*text);
    if (!value || !value->is_object()) return nlohmann::json::object();
    // One member of another type discards them all: {"a":"1","b":2} gives no extra headers.
    // read_invocation relies on this, as get_ref throws for a non-string.
    for (const auto& [name, member] : value->items())
        if (!member.is_string()) return nlohmann::json::object();
    return std::move(*value);
}

}  // namespace

std::string payload_body(bool json, std::string payload) {
    if (!json) return payload;
    auto value = shell::parse_json(payload);
    if (!value) return payload;  // not JSON after all: the bytes are what the page sent
    if (value->is_null()) return {};
    auto text = shell::to_json_text(*value);
    return text ? std::move(*text) : payload;
}

shell::Result<HttpRequest> read_invocation(const std::map<std::string, std::string>& headers, std::string body) {
    auto target = find_header(headers, "x-zelh-url");
    if (!target || !is_visible_ascii(*target)) return shell::fail(std::string(missing_target));

    HttpRequest request;
    request.method = "GET";
    // A method that is not visible ASCII leaves GET in place, whereas "A/B" gets through here and
    // fails the token check below.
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
        // Checked before adding, so 32768 fields pass and one more fails.
        if (request.headers.size() >= max_header_fields) return shell::fail(std::string(max_size_reached));
        // forward_async compares names with lower-case literals such as "origin". "A" and "a" stay
        // two fields, both named "a".
        request.headers.push_back({base::ascii::lowercase(name), text});
    }
    return request;
}

}  // namespace zel::forwarding
