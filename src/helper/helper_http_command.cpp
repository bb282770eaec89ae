#include "helper/helper_http_command.hpp"

#include <exception>

#include "helper/commands.hpp"
#include "helper/helper_http_invocation.hpp"
#include "helper/helper_http_packing.hpp"

namespace zel {
namespace forwarding {
namespace {

shell::Result<HttpRequest> read_request(const std::map<std::string, std::string>& headers,
                                                     std::string body) {
    // Reading copies the body once more; running out of memory then fails the call, the
    // way a failed blocking task does.
    try {
        return read_invocation(headers, std::move(body));
    } catch (const std::exception& e) {
        return shell::fail(shell::task_failure_text(e.what()));
    }
}

}  // namespace

asio::awaitable<Answer> forward_invocation(shell::Runtime& runtime, std::map<std::string, std::string> headers,
                                           std::string body, ForwardLimits limits) {
    auto request = read_request(headers, std::move(body));
    if (!request) co_return Answer::fail(std::move(request.error()));
    // The exchange and the packing both run on the blocking pool: packing moves a body of
    // up to 2 GiB inside its buffer, which is no work for a task worker either.
    auto exchange = [request = std::move(*request), limits]() mutable {
        return package_answer(forward(std::move(request), limits));
    };
    auto packed = co_await runtime.blocking(exchange);
    if (!packed) co_return Answer::fail(std::move(packed.error().message));
    co_return Answer::raw(std::move(*packed));
}

}  // namespace forwarding

asio::awaitable<Answer> helper_http(Call call) {
    co_return co_await forwarding::forward_invocation(call.app.runtime(), std::move(call.headers),
                                                      forwarding::payload_body(call.json, std::move(call.body)));
}

}  // namespace zel
