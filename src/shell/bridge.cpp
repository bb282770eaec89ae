#include "shell/bridge.hpp"

#include <algorithm>

#include "shell/app.hpp"
#include "shell/url.hpp"

namespace shell {
namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Result<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return fail("bad escape in the operation name");
        int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
        if (hi < 0 || lo < 0) return fail("bad escape in the operation name");
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

constexpr std::size_t max_operation_name = 128;

}  // namespace

std::string not_allowed_message(std::string_view operation) { return "not allowed: " + std::string(operation); }
std::string unknown_operation_message(std::string_view operation) { return "unknown command: " + std::string(operation); }

Result<Invocation> parse_invocation(std::string_view method, std::string_view uri, std::string_view origin) {
    if (method != "POST") return fail("the bridge takes POST requests only");
    if (origin.empty()) return fail("a call without an origin is refused");
    if (origin == "null") return fail("a call from an opaque origin is refused");
    auto caller = Url::parse(origin);
    if (!caller || caller->origin() == "null" || caller->origin() != origin)
        return fail("a call from a malformed origin is refused");

    auto target = Url::parse(uri);
    if (!target || target->host != "localhost" || !target->path.starts_with('/'))
        return fail("not a bridge address");
    std::string_view path(target->path);
    path.remove_prefix(1);
    if (path.empty() || path.find('/') != std::string_view::npos || path.size() > 3 * max_operation_name)
        return fail("not a bridge address");
    auto name = percent_decode(path);
    if (!name) return std::unexpected(name.error());
    if (name->empty() || name->size() > max_operation_name) return fail("not a bridge address");
    return Invocation{.operation = std::move(*name), .origin = std::string(origin)};
}

Result<nlohmann::json> decode_arguments(std::string_view body) {
    if (body.empty()) return nlohmann::json::object();
    if (body.size() > max_json_body)
        return fail("arguments too large (" + std::to_string(body.size()) + " bytes; at most " +
                    std::to_string(max_json_body) + ")");
    auto value = parse_json(body, 256);
    if (!value) return fail("invalid arguments: " + value.error().message);
    return value;
}

void Bridge::add_operation(std::string name, OperationHandler handler, bool raw_body) {
    if (raw_body) raw_body_.push_back(name);
    operations_.insert_or_assign(std::move(name), std::move(handler));
}

void Bridge::set_commands(std::vector<std::string> names, std::vector<std::string> raw_body_names,
                          Dispatcher dispatcher) {
    commands_ = std::move(names);
    raw_body_.insert(raw_body_.end(), raw_body_names.begin(), raw_body_names.end());
    dispatcher_ = std::move(dispatcher);
}

std::size_t Bridge::body_limit(std::string_view operation) const {
    return std::ranges::find(raw_body_, operation) != raw_body_.end() ? max_raw_body : max_json_body;
}

void Bridge::handle(AppHandle app, Invocation call, Responder reply) const {
    auto operation = operations_.find(call.operation);
    const bool command = std::ranges::find(commands_, call.operation) != commands_.end();
    if (operation == operations_.end() && !command) {
        reply(Reply::unknown(unknown_operation_message(call.operation)));
        return;
    }
    if (!app.permissions().allows(call.operation, call.window, call.origin)) {
        reply(Reply::refused(not_allowed_message(call.operation)));
        return;
    }
    if (operation != operations_.end()) {
        operation->second(std::move(app), std::move(call), std::move(reply));
        return;
    }
    if (!dispatcher_ || !dispatcher_(app, call, reply))
        reply(Reply::unknown(unknown_operation_message(call.operation)));
}

}  // namespace shell
