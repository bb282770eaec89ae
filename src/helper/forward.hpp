#pragma once
// The forwarding step of helper_http: one HTTP exchange with the ZEL Helper on the
// loopback interface, driven by the task runtime's event loop, so that an exchange that
// waits (for up to ten minutes) holds no thread.
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "helper/http_message.hpp"
#include "helper/ports.hpp"

namespace zel::forwarding {

// Texts the page receives from the forwarder itself.
inline constexpr std::string_view refused_target_text = "Chỉ chuyển tiếp tới ZEL Helper (127.0.0.1:4488–4496)";
inline constexpr std::string_view foreign_helper_text =
    "Không chuyển tiếp: chương trình trên cổng này không thuộc người dùng hiện tại";
inline constexpr std::string_view lost_helper_prefix = "Mất kết nối ZEL Helper: ";

struct ForwardLimits {
    // The whole exchange, from connecting to the end of the body.
    std::chrono::milliseconds time_limit = std::chrono::seconds(600);
    // Larger answer bodies are not passed on (the page gets the status and headers).
    std::size_t max_body = std::size_t(1) << 31;
    // Answer bodies longer than this are kept in an unnamed file (HttpAnswer::body_file)
    // instead of on the heap; without it every body stays in memory.
    std::optional<std::size_t> file_body_above;
};

// Always produces an answer: the helper's own (3xx, 4xx and 5xx included), or a text
// answer of the forwarder's: 403 for a target other than 127.0.0.1 on ports 4488-4496,
// 403 with a text of its own for a port whose connection was taken by a program of
// another user (nothing of the request is sent there), 400 when the outgoing request
// cannot be built, 502 when the helper cannot be reached or its answer cannot be
// assembled. Never follows a redirect, never uses a proxy and never
// looks a name up. Any number may run at once; the transfer's callbacks run on the
// awaiting coroutine's executor.
asio::awaitable<HttpAnswer> forward_async(HttpRequest request, ForwardLimits limits = {});

// The same exchange for a caller without an event loop: it runs one of its own on the
// calling thread, which it blocks until the answer is complete.
HttpAnswer forward(HttpRequest request, const ForwardLimits& limits = {});

}  // namespace zel::forwarding
