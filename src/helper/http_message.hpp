#pragma once
// The request and answer models of helper_http: what the command hands to the forwarding
// step, and what the forwarding step hands back to be packed for the page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/target_uri.hpp"
#include "shell/bridge/file_body.hpp"

namespace zel::forwarding {

// One header field: the name in lower case, the value as bytes.
struct HeaderField {
    std::string name;
    std::string value;
};

// What the command hands to the forwarding step.
struct HttpRequest {
    std::string method;  // an HTTP token, case kept
    Uri uri;
    std::vector<HeaderField> headers;
    std::string body;
    // A large body arrives in a file instead; `body` is then empty.
    std::optional<shell::FileBody> body_file;
};

// What the forwarding step hands back.
struct HttpAnswer {
    std::uint16_t status = 0;
    std::vector<HeaderField> headers;
    std::string body;
    // A body too large for the heap, in a file whose first body_file->offset bytes are
    // free room for the packed meta block; `body` is then empty.
    std::optional<shell::FileBody> body_file;
};

// A short answer of the forwarder's own: one content-type field and the message.
inline HttpAnswer text_answer(std::uint16_t status, std::string_view message) {
    return {status, {{"content-type", "text/plain; charset=utf-8"}}, std::string(message)};
}

}  // namespace zel::forwarding
