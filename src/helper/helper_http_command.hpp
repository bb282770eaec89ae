#pragma once
// The helper_http command without the application around it: it needs only a runtime
// whose blocking pool performs the exchange.
#include <asio/awaitable.hpp>
#include <map>
#include <string>

#include "commands/answer.hpp"
#include "helper/forward.hpp"
#include "shell/runtime.hpp"

namespace zel::forwarding {

// Reads the invocation, forwards it on the blocking pool and packs the helper's answer.
// Fails with the text the page receives when the invocation is not a request, or when
// the forwarding task itself failed.
asio::awaitable<Answer> forward_invocation(shell::Runtime& runtime, std::map<std::string, std::string> headers,
                                           std::string body, ForwardLimits limits = {});

}  // namespace zel::forwarding
