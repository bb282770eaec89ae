#include "helper/helper_http_command.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include "helper/commands.hpp"
#include "helper/helper_http_invocation.hpp"
#include "helper/helper_http_packing.hpp"

namespace zel {
namespace forwarding {
namespace {

asio::awaitable<Answer> exchange(HttpRequest request, ForwardLimits limits) {
    auto packed = package_answer_anywhere(co_await forward_async(std::move(request), limits));
    if (auto* file = std::get_if<shell::FileBody>(&packed)) co_return Answer::raw(std::move(*file));
    co_return Answer::raw(std::move(std::get<std::string>(packed)));
}

}  // namespace

asio::awaitable<Answer> forward_invocation(runtime::Runtime& runtime, std::map<std::string, std::string> headers,
                                           std::string body, ForwardLimits limits,
                                           std::optional<shell::FileBody> body_file) {
    // What these throw (running out of memory while copying a large body) fails the call
    // in the task runner, as for every task.
    auto request = read_invocation(headers, std::move(body));
    if (!request) co_return Answer::fail(std::move(request.error()));
    request->body_file = std::move(body_file);
    // The exchange runs on the runtime's workers, whatever executor awaits it; it waits
    // on the event loop and holds no thread meanwhile. Bodies in memory stay under the
    // file threshold, so packing one in front of its meta block is no work to move off
    // the workers either.
    co_return co_await asio::co_spawn(runtime.executor(), exchange(std::move(*request), limits), asio::use_awaitable);
}

}  // namespace forwarding

asio::awaitable<Answer> helper_http(Call call) {
    std::string body = call.body_file ? std::string() : forwarding::payload_body(call.json, std::move(call.body));
    co_return co_await forwarding::forward_invocation(call.app.runtime(), std::move(call.headers), std::move(body),
                                                      {.file_body_above = shell::file_body_threshold},
                                                      std::move(call.body_file));
}

}  // namespace zel
