#pragma once
// The kernel's socket diagnostics (NETLINK_SOCK_DIAG) asked for just the sockets that decide
// who owns a loopback connection's far end: that connection's own entry and the listeners on
// its port. Reading /proc/net/tcp instead walks every bucket of the kernel's connection
// table, whose size follows the machine's memory; on a large machine that costs milliseconds
// per read even when it lists three sockets, and it was paid on every request to the helper.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/linux/socket_table.hpp"

namespace platform::linux_os {

// The entries the owner rule (loopback_peer_owner) needs for the connection from
// 127.0.0.1:local_port to 127.0.0.1:remote_port, in both families; nothing when the
// diagnostics cannot be asked (a kernel without them, or a sandbox that forbids them).
std::optional<std::vector<SocketEntry>> diagnosed_loopback_entries(std::uint16_t local_port,
                                                                   std::uint16_t remote_port);

}  // namespace platform::linux_os
