/*
 * Turns the parts of a request into an Invocation and, as a separate step, a body into JSON
 * arguments. parse_invocation fills in the operation and origin alone; window, headers and body
 * keep their defaults for the caller to set.
 */
#include "shell/bridge/invocation.hpp"

#include "shell/bridge/json.hpp"
#include "base/url.hpp"

namespace shell {
namespace {

constexpr std::size_t max_operation_name = 128;

}  // namespace


Result<Invocation> parse_invocation(std::string_view method, std::string_view uri, std::string_view origin) {
    if (method != "POST") return fail("the bridge takes POST requests only");
    if (origin.empty()) return fail("a call without an origin is refused");
    if (origin == "null") return fail("a call from an opaque origin is refused");
    auto caller = base::Url::parse(origin);
    if (!caller || caller->origin() == "null" || caller->origin() != origin)
        return fail("a call from a malformed origin is refused");

    auto target = base::Url::parse(uri);
    if (!target || target->host != "localhost" || !target->path.starts_with('/'))
        return fail("not a bridge address");
    std::string_view path(target->path);
    path.remove_prefix(1);
    // An escape spends three characters on one byte, so a name of 128 bytes takes at most 384
    // here. Longer paths are dropped before decoding; the decoded length is checked again below.
    if (path.empty() || path.find('/') != std::string_view::npos || path.size() > 3 * max_operation_name)
        return fail("not a bridge address");
    auto name = base::percent_decode(path);
    if (!name) return fail("bad escape in the operation name");
    if (name->empty() || name->size() > max_operation_name) return fail("not a bridge address");
    return Invocation{.operation = std::move(*name), .origin = std::string(origin)};
}

Result<nlohmann::json> decode_arguments(std::string_view body) {
    if (body.empty()) return nlohmann::json::object();
    if (body.size() > max_json_body)
        return fail("arguments too large (" + std::to_string(body.size()) + " bytes; at most " +
                    std::to_string(max_json_body) + ")");
    // The size limit comes first, so the depth scan never walks an oversized body.
    auto value = parse_json(body, 256);
    if (!value) return fail("invalid arguments: " + value.error().message);
    return value;
}

}  // namespace shell
