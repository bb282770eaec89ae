#pragma once
// The ports a helper may listen on, always on 127.0.0.1. Finding a helper and forwarding
// to one must agree on them, so they are written down once.
#include <cstdint>

namespace zel {

// Ports are always taken in ascending order.
inline constexpr std::uint16_t first_helper_port = 4488;
inline constexpr std::uint16_t last_helper_port = 4496;

}  // namespace zel
