#pragma once
// The helper_http command without the application around it: it needs only a runtime on
// whose event loop the exchange runs.
#include <asio/awaitable.hpp>
#include <map>
#include <optional>
#include <string>

#include "commands/answer.hpp"
#include "helper/forward.hpp"
#include "runtime/runtime.hpp"
#include "shell/bridge/file_body.hpp"

namespace zel::forwarding {

// Reads the invocation, performs the exchange on the runtime's workers and packs the
// helper's answer. Fails with the text the page receives when the invocation is not a
// request, or when the forwarding task itself failed. A request body in `body_file`
// replaces `body`; an answer body that `limits` sends to a file comes back as
// Answer::file.
asio::awaitable<Answer> forward_invocation(runtime::Runtime& runtime, std::map<std::string, std::string> headers,
                                           std::string body, ForwardLimits limits = {},
                                           std::optional<shell::FileBody> body_file = std::nullopt);

}  // namespace zel::forwarding
