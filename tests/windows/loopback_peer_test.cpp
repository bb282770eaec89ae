// The owner check of a loopback connection's far end.
#include <gtest/gtest.h>

#include "node_child.hpp"
#include "platform/loopback_peer.hpp"
#include "platform/windows/win32.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

std::uint16_t port_of(SOCKET s) {
    sockaddr_in address{};
    int size = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// A connection of this process to a port it listens on itself: the far end is ours. On
// Windows the check says so; wine lists the connection with owner process 0, which must
// make the check fail rather than pass (docs/windows.md lists the check as not run here).
TEST(LoopbackPeer, OwnConnection) {
    WSADATA data;
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    int size = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    SOCKET server = ::accept(listener, nullptr, nullptr);
    ASSERT_NE(server, INVALID_SOCKET);

    auto own = platform::loopback_peer_is_own(port_of(client), port_of(listener));
    if (zel_test::under_wine()) {
        EXPECT_FALSE(own) << "wine names no owner, so the check cannot pass";
        if (!own) {
            EXPECT_FALSE(own.error().message.empty());
        }
    } else {
        ASSERT_TRUE(own) << own.error().message;
        EXPECT_TRUE(*own);
    }

    // Ports with no connection between them: nothing to judge.
    EXPECT_FALSE(platform::loopback_peer_is_own(port_of(listener), port_of(client) == 1 ? 2 : 1));

    for (SOCKET s : {client, server, listener}) ::closesocket(s);
    ::WSACleanup();
}

}  // namespace
