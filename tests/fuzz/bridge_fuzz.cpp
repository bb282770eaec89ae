// Feeds arbitrary bytes to everything that reads a page's call before a handler runs:
// the request parser, the URL parser, the argument decoder and the per-key decoding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/arguments.hpp"
#include "shell/bridge/arguments.hpp"
#include "shell/bridge/invocation.hpp"
#include "shell/bridge/json.hpp"
#include "base/url.hpp"

namespace {

// Splits off the text up to the next NUL byte.
std::string_view take(std::string_view& in) {
    auto end = in.find('\0');
    auto part = in.substr(0, end);
    in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string_view whole = in;
    auto method = take(in), uri = take(in), origin = take(in), body = in;

    if (auto call = shell::parse_invocation(method, uri, origin)) {
        // What the parser accepts must be what it was asked about.
        if (call->origin != origin || call->operation.empty()) __builtin_trap();
    }
    if (auto url = base::Url::parse(whole)) (void)url->origin();
    if (auto args = shell::decode_arguments(body)) (void)shell::to_json_text(*args);

    zel::Arguments args("fuzz", body);
    (void)args.string("kind");
    (void)args.boolean("on");
    (void)args.any("meta");
    shell::Arguments options(body);
    (void)options.optional_string("title");
    (void)options.optional("filters");
    return 0;
}
