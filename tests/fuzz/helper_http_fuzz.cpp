// Feeds arbitrary bytes to the part of helper_http that runs before any network I/O: the
// reader of the invocation headers, the URI parser, the refusal of targets other than the
// ZEL Helper's ports, and the packing of an answer into the page's length-prefixed bytes.
//
// Input layout: one flag byte, then the target, the method and the extra-headers text,
// separated by NUL bytes, then the body (which may hold NUL bytes of its own).
#include <curl/curl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "helper/forward.hpp"
#include "helper/helper_http_invocation.hpp"
#include "helper/helper_http_packing.hpp"
#include "helper/http_syntax.hpp"
#include "helper/target_uri.hpp"
#include "shell/bridge/json.hpp"

namespace {

using namespace zel::forwarding;

// Splits off the text up to the next NUL byte.
std::string_view take(std::string_view& in) {
    auto end = in.find('\0');
    auto part = in.substr(0, end);
    in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
    return part;
}

// A failed invariant must stop the run with a crash that libFuzzer records.
void check(bool condition) {
    if (!condition) __builtin_trap();
}

std::string upper(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    return out;
}

// The one set of targets the forwarder may reach, stated on its own so that the
// forwarder's check is compared with an independent reading.
bool is_helper_target(const Uri& uri) {
    return uri.has_authority && uri.host == "127.0.0.1" && uri.port && *uri.port >= zel::first_helper_port &&
           *uri.port <= zel::last_helper_port;
}

// What every successful parse must look like, whatever the text was.
void check_uri(std::string_view text, const Uri& uri) {
    check(!text.empty() && text.size() <= max_uri_length);
    check(uri.scheme.size() <= max_scheme_length);
    check(uri.path.empty() || uri.path.front() == '/');
    // The parts that reach the request line may hold no space or control byte.
    std::string target = uri.path_and_query();
    check(target.front() == '/');
    check(std::ranges::all_of(target, [](char c) { return c >= 0x21 && c <= 0x7E; }));
    check(target.find('#') == std::string::npos);
    // The host is what follows the last '@' and stops before the port.
    check(uri.host.find('@') == std::string::npos);
    check(uri.host.find_first_of("/?#%") == std::string::npos);
    if (!uri.host.starts_with('[')) check(uri.host.find(':') == std::string::npos);
    if (!uri.has_authority) check(uri.host.empty() && uri.userinfo.empty() && !uri.port);
}

// The URL the forwarder builds for an accepted target must name the same host and port
// when an HTTP client reads it back, and must parse again to the same target.
void check_built_url(const Uri& uri) {
    const std::string url = "http://127.0.0.1:" + std::to_string(*uri.port) + uri.path_and_query();
    auto again = parse_uri(url);
    check(again.has_value());
    check(is_helper_target(*again));
    check(again->port == uri.port);
    check(again->path_and_query() == uri.path_and_query());

    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    check(parsed != nullptr);
    check(curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) == CURLUE_OK);
    char* host = nullptr;
    char* port = nullptr;
    check(curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK);
    check(curl_url_get(parsed.get(), CURLUPART_PORT, &port, 0) == CURLUE_OK);
    check(std::string_view(host) == "127.0.0.1");
    check(std::string_view(port) == std::to_string(*uri.port));
    curl_free(host);
    curl_free(port);
}

// Packing and unpacking must agree: the length prefix covers exactly the meta block, the
// meta block holds the status and the last visible-ASCII value of each field, the body
// follows unchanged, and the reserved room for the meta block is always enough.
void check_packing(std::uint16_t status, const std::vector<HeaderField>& headers, std::string_view body,
                   bool reserve) {
    HttpAnswer answer{status, headers, std::string(body)};
    const std::size_t bound = packed_meta_bound(headers);
    if (reserve) answer.body.reserve(body.size() + bound);
    std::string packed = package_answer(std::move(answer));
    check(packed.size() >= 4);
    const auto* p = reinterpret_cast<const unsigned char*>(packed.data());
    const std::size_t length = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
    check(4 + length <= packed.size());
    check(4 + length <= bound);
    auto meta = shell::parse_json(std::string_view(packed).substr(4, length));
    check(meta.has_value() && meta->is_object());
    check(std::string_view(packed).substr(4 + length) == body);
    check((*meta)["status"] == status);
    const auto& fields = (*meta)["headers"];
    check(fields.is_object());
    std::map<std::string, std::string> expected;
    for (const auto& field : headers)
        if (is_visible_ascii(field.value)) expected[field.name] = field.value;
    check(fields.size() == expected.size());
    for (const auto& [name, value] : expected) check(fields.contains(name) && fields[name] == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
    auto target = take(in), method = take(in), extra = take(in), body = in;

    // The URI parser on its own, on the raw target text.
    auto uri = parse_uri(target);
    if (uri) check_uri(target, *uri);
    else check(!describe(uri.error()).empty());

    // The invocation as the page would make it; the names may come in any case, and any of
    // the three may be missing.
    std::map<std::string, std::string> headers;
    auto name = [&](std::string_view n) { return flags & 1 ? upper(n) : std::string(n); };
    if (!(flags & 2)) headers[name("x-zelh-url")] = target;
    if (!(flags & 4)) headers[name("x-zelh-method")] = method;
    if (!(flags & 8)) headers[name("x-zelh-headers")] = extra;
    if (flags & 16) headers["x-other"] = target;

    auto request = read_invocation(headers, std::string(body));
    if (request) {
        check(!(flags & 2));
        check(is_token(request->method));
        check(request->body == body);
        check(uri.has_value());
        check(request->uri.host == uri->host && request->uri.port == uri->port &&
              request->uri.path_and_query() == uri->path_and_query());
        check(request->headers.size() <= max_header_fields);
        for (const auto& field : request->headers) {
            check(is_token(field.name));
            check(std::ranges::none_of(field.name, [](char c) { return c >= 'A' && c <= 'Z'; }));
            check(is_valid_header_value(field.value));
        }

        if (is_helper_target(request->uri)) {
            check_built_url(request->uri);
        } else {
            // A refused target must be answered before anything is sent. A time limit of
            // one millisecond turns any exchange the check let through into a 502, which
            // the comparison below then reports.
            HttpAnswer answer = forward(*request, ForwardLimits{.time_limit = std::chrono::milliseconds(1)});
            check(answer.status == 403);
            check(answer.body == refused_target_text);
        }

        check_packing(std::uint16_t(data[0] * 257u + size), request->headers, body, flags & 32);
    } else {
        check(!request.error().message.empty());
        if (flags & 2) check(request.error().message == "thiếu x-zelh-url");
    }
    return 0;
}
