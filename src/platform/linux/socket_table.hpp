#pragma once
// The kernel's tables of TCP sockets (/proc/net/tcp and /proc/net/tcp6) read into values,
// and the rule that finds the owner of a loopback connection's far end in them. Kept apart
// from the file reading so that the parsing can be checked against captured tables.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::linux_os {

// Every address in IPv6 form: an IPv4 address a.b.c.d is ::ffff:a.b.c.d, the form in which
// a dual-stack socket lists its IPv4 peers, so both tables compare alike.
using SocketAddress = std::array<std::uint8_t, 16>;

SocketAddress ipv4_address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

struct SocketEndpoint {
    SocketAddress address{};
    std::uint16_t port = 0;
    bool operator==(const SocketEndpoint&) const = default;
};

inline constexpr std::uint8_t tcp_established = 0x01;
inline constexpr std::uint8_t tcp_listen = 0x0A;

struct SocketEntry {
    SocketEndpoint local;
    SocketEndpoint remote;
    std::uint8_t state = 0;
    std::uint32_t uid = 0;
    std::uint64_t inode = 0;  // 0 while no process has accepted the connection yet
};

// The entries of one table's text, IPv4 and IPv6 tables alike; the heading and lines that
// do not read as an entry are skipped.
std::vector<SocketEntry> parse_socket_table(std::string_view text);

// The user owning the far end of the connection from 127.0.0.1:local_port to
// 127.0.0.1:remote_port, or nothing when the entries cannot tell.
//
// The far end's own entry decides once a process has accepted the connection. Before that
// the kernel lists the connection without a socket of a process, and older kernels then show
// user 0 for it, so the listening sockets on the port decide instead: the connection can only
// have come in through one of them, and every one of them must be that user's.
std::optional<std::uint32_t> loopback_peer_owner(const std::vector<SocketEntry>& entries, std::uint16_t local_port,
                                                 std::uint16_t remote_port);

}  // namespace platform::linux_os
