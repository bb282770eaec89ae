#pragma once
// Recognising a running helper of this user on its ports, whichever program started it.
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "helper/ports.hpp"

namespace zel {

// Each health request, connecting, sending and receiving together, ends after this long.
inline constexpr std::chrono::milliseconds helper_probe_limit{900};

struct RunningHelper {
    std::uint16_t port = 0;
    nlohmann::json health;  // the parsed health answer
};

// Asks GET /health on every helper port and returns the lowest port whose answer is a
// success status with a JSON object whose "app" is "zel-helper". A port whose connection
// was taken by a program of another user counts as not answering and is sent no request
// (see peer_check.hpp). The nine requests run side by side, so a scan in which every port
// hangs costs one time limit, not nine; the answer is still the lowest qualifying port.
// Never goes through a proxy. Blocking.
std::optional<RunningHelper> find_running_helper();

// Whether one health answer names a helper; its parsed body when it does.
std::optional<nlohmann::json> helper_health(long status, std::string_view body);

}  // namespace zel
