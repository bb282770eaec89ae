#pragma once
// Who holds the far end of a TCP connection that this process made on the loopback
// interface. Any user of the machine may listen on a loopback port, so a port's answer
// alone does not say that a program of this user gave it.
#include <cstdint>

#include "base/result.hpp"

namespace platform {

// Whether the socket at the far end of this process's open TCP connection from
// 127.0.0.1:local_port to 127.0.0.1:remote_port belongs to this process's user. Asked while
// the connection is open, the answer concerns that very connection, not whichever program
// listens on the port a moment later. Fails when the system's socket tables cannot be read
// or list no socket for that connection.
base::Result<bool> loopback_peer_is_own(std::uint16_t local_port, std::uint16_t remote_port);

}  // namespace platform
