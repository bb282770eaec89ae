#pragma once
// The forwarding step of helper_http: one HTTP exchange with the ZEL Helper on the
// loopback interface. It blocks for as long as the exchange lasts, so it runs on the
// runtime's blocking pool, never on a task worker.
#include <chrono>
#include <cstddef>
#include <cstdint>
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
};

// Always produces an answer: the helper's own (3xx, 4xx and 5xx included), or a text
// answer of the forwarder's: 403 for a target other than 127.0.0.1 on ports 4488-4496,
// 403 with a text of its own for a port whose connection was taken by a program of
// another user (nothing of the request is sent there), 400 when the outgoing request
// cannot be built, 502 when the helper cannot be reached or its answer cannot be
// assembled. Never follows a redirect, never uses a proxy and never
// looks a name up. Safe to call from any number of threads at once.
HttpAnswer forward(HttpRequest request, const ForwardLimits& limits = {});

}  // namespace zel::forwarding
