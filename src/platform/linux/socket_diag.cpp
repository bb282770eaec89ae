#include "platform/linux/socket_diag.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/unique_handle.hpp"

namespace platform::linux_os {
namespace {

struct Request {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

SocketAddress address_of(std::uint8_t family, const __be32 (&words)[4]) {
    SocketAddress address{};
    if (family == AF_INET) {
        std::array<std::uint8_t, 4> v4{};
        std::memcpy(v4.data(), &words[0], 4);
        return ipv4_address(v4[0], v4[1], v4[2], v4[3]);
    }
    std::memcpy(address.data(), words, 16);
    return address;
}

SocketEntry entry_of(const inet_diag_msg& message) {
    SocketEntry entry;
    entry.local = {address_of(message.idiag_family, message.id.idiag_src), ntohs(message.id.idiag_sport)};
    entry.remote = {address_of(message.idiag_family, message.id.idiag_dst), ntohs(message.id.idiag_dport)};
    entry.state = message.idiag_state;
    entry.uid = message.idiag_uid;
    entry.inode = message.idiag_inode;
    return entry;
}

// 127.0.0.1 as the family writes it: itself, or mapped into IPv6.
void write_loopback(std::uint8_t family, __be32 (&words)[4]) {
    std::memset(words, 0, sizeof words);
    if (family == AF_INET) {
        words[0] = htonl(INADDR_LOOPBACK);
    } else {
        words[2] = htonl(0x0000FFFF);
        words[3] = htonl(INADDR_LOOPBACK);
    }
}

// One request; its answers are appended to `entries`. False when the kernel could not be
// asked; a lookup that finds nothing is an answer (no entries).
bool ask(int fd, std::uint8_t family, bool listeners, std::uint16_t local_port, std::uint16_t remote_port,
         std::vector<SocketEntry>& entries) {
    Request request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | (listeners ? NLM_F_DUMP : 0);
    request.body.sdiag_family = family;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    // The far end's socket: its own side is the helper's port, its peer is ours.
    request.body.id.idiag_sport = htons(remote_port);
    if (listeners) {
        // Every listener on the port, whatever address it is bound to; the kernel filters
        // listeners by the source port given here.
        request.body.idiag_states = 1U << TCP_LISTEN;
    } else {
        request.body.idiag_states = ~0U;
        request.body.id.idiag_dport = htons(local_port);
        write_loopback(family, request.body.id.idiag_src);
        write_loopback(family, request.body.id.idiag_dst);
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof request))
        return false;

    alignas(nlmsghdr) std::array<char, 16384> buffer;
    for (;;) {
        ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        auto length = static_cast<unsigned>(got);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, length);
             message = NLMSG_NEXT(message, length)) {
            if (message->nlmsg_type == NLMSG_DONE) return true;
            if (message->nlmsg_type == NLMSG_ERROR) {
                auto* error = static_cast<nlmsgerr*>(NLMSG_DATA(message));
                // No such connection is an answer; anything else means the kernel was not asked.
                return error->error == -ENOENT;
            }
            if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            entries.push_back(entry_of(*static_cast<const inet_diag_msg*>(NLMSG_DATA(message))));
        }
        // A lookup of one connection is answered by a single message, a listing ends with
        // NLMSG_DONE.
        if (!listeners) return true;
    }
}

}  // namespace

std::optional<std::vector<SocketEntry>> diagnosed_loopback_entries(std::uint16_t local_port,
                                                                   std::uint16_t remote_port) {
    UniqueHandle fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd.get() < 0) return std::nullopt;
    std::vector<SocketEntry> entries;
    // The connection itself, as an IPv4 socket or as a dual-stack one that lists its IPv4
    // peers in mapped form.
    for (std::uint8_t family : {AF_INET, AF_INET6})
        if (!ask(fd.get(), family, false, local_port, remote_port, entries)) return std::nullopt;
    // Accepted: its own entry decides, and the listeners are not needed.
    const bool accepted = std::ranges::any_of(entries, [&](const SocketEntry& e) {
        return e.inode != 0 && e.local.port == remote_port && e.remote.port == local_port;
    });
    if (accepted) return entries;
    for (std::uint8_t family : {AF_INET, AF_INET6})
        if (!ask(fd.get(), family, true, local_port, remote_port, entries)) return std::nullopt;
    return entries;
}

}  // namespace platform::linux_os
