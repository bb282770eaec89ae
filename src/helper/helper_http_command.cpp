#include "helper/helper_http_command.hpp"

#include <exception>
#include <expected>
#include <memory>

#include "commands/table.hpp"
#include "helper/http_request.hpp"

namespace zel {
namespace forwarding {
namespace {

using Packed = std::expected<std::string, std::string>;

// Nothing may throw past the command, so whatever fails on the way (memory, above all,
// with bodies of up to 2 GiB) ends as the call's failure text.
constexpr std::string_view task_failed = "Tác vụ chuyển tiếp thất bại: ";

Packed failed_task(std::string_view what) { return std::unexpected(std::string(task_failed).append(what)); }

std::expected<HttpRequest, std::string> read_request(const std::map<std::string, std::string>& headers,
                                                     std::string body) {
    try {
        return read_invocation(headers, std::move(body));
    } catch (const std::exception& e) {
        return std::unexpected(std::string(task_failed).append(e.what()));
    }
}

// The exchange and the packing both run on the blocking pool: packing moves a body of up
// to 2 GiB inside its buffer, which is no work for a task worker either.
Packed exchange_and_pack(HttpRequest request, const ForwardLimits& limits) noexcept {
    try {
        return package_answer(forward(std::move(request), limits));
    } catch (const std::exception& e) {
        return failed_task(e.what());
    } catch (...) {
        return failed_task("unknown error");
    }
}

}  // namespace

asio::awaitable<Answer> forward_invocation(shell::Runtime& runtime, std::map<std::string, std::string> headers,
                                           std::string body, ForwardLimits limits) {
    auto request = read_request(headers, std::move(body));
    if (!request) co_return Answer::fail(std::move(request.error()));
    // The job only points at the request, which this frame owns until the job is done:
    // g++ 12 destroys the runtime's hand-over to the blocking pool twice (a temporary in a
    // co_await expression), so the job must not own anything with a destructor.
    auto exchange = std::make_unique<HttpRequest>(std::move(*request));
    auto job = [exchange = exchange.get(), limits] { return exchange_and_pack(std::move(*exchange), limits); };
    Packed packed = co_await runtime.blocking(job);
    if (!packed) co_return Answer::fail(std::move(packed.error()));
    co_return Answer::raw(std::move(*packed));
}

}  // namespace forwarding

asio::awaitable<Answer> helper_http(Call call) {
    co_return co_await forwarding::forward_invocation(call.app.runtime(), std::move(call.headers),
                                                      forwarding::payload_body(call.json, std::move(call.body)));
}

}  // namespace zel
