#pragma once
// A page's call as the bridge receives it, and the checks every call passes before any
// handler sees it.
#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge/file_body.hpp"
#include "shell/error.hpp"

namespace shell {

// One call as it arrives from a page.
struct Invocation {
    std::string operation;  // command name, exactly as the page sent it
    std::string origin;     // the calling frame's origin, as the engine states it
    std::string window;     // label of the window whose page called
    std::string body;       // JSON arguments, or raw bytes for byte-taking operations
    std::map<std::string, std::string> headers;  // the call's own "x-" headers, names in lower case
    bool json = true;  // the body is JSON arguments (the page script marks bytes as such)
    // Bytes too many for the heap, for an operation that takes them so; `body` is then empty.
    std::optional<FileBody> body_file;
};

// Builds an invocation from the parts of a bridge request. Refuses anything but a POST,
// a path other than "/<operation>", and a missing or opaque origin.
Result<Invocation> parse_invocation(std::string_view method, std::string_view uri, std::string_view origin);

// Limits on what a call may carry.
inline constexpr std::size_t max_json_body = 1 << 20;                 // arguments
inline constexpr std::size_t max_raw_body = std::size_t(2) << 30;     // byte-taking operations

// Decodes a call's JSON arguments (an empty body means {}). Refuses bodies over the
// limit, nesting deeper than 256 levels and text that is not JSON.
Result<nlohmann::json> decode_arguments(std::string_view body);

}  // namespace shell
