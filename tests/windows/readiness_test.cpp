// Socket readiness with WSAPoll, on a real loopback connection.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/readiness.hpp"
#include "platform/windows/win32.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

// Holds a listener on a loopback port and, once a test connects, both ends of one connection.
// Tests run on one thread: the listener's backlog completes a connect before accept is called.
class Readiness : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_NE(listener_, INVALID_SOCKET);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still zero from the initialisation, so the system picks a free one;
        // getsockname below reads it back into address_ for the clients to connect to.
        ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener_, 4), 0);
        int size = sizeof address_;
        ASSERT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &size), 0);
    }
    void TearDown() override {
        // googletest runs this even after a failed assertion in SetUp or the test, so sockets that
        // were never opened, or that a test closed itself, must hold INVALID_SOCKET.
        for (SOCKET s : {client_, server_, listener_})
            if (s != INVALID_SOCKET) ::closesocket(s);
        ::WSACleanup();
    }

    void connect_pair() {
        client_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_EQ(::connect(client_, reinterpret_cast<sockaddr*>(&address_), sizeof address_), 0);
        server_ = ::accept(listener_, nullptr, nullptr);
        ASSERT_NE(server_, INVALID_SOCKET);
    }

    // Loopback delivery is quick but not part of the send, so a change is waited for,
    // a minute at most.
    static platform::Readiness settled(SOCKET s, bool readable) {
        // Polls every 5 ms until `readable` has the wanted value. At the deadline it returns the
        // last state seen, so it is the caller's expectation that fails; a failed query is
        // recorded here and ends the wait at once.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            auto now = platform::ready_now(s);
            if (!now) {
                ADD_FAILURE() << now.error().message;
                return {};
            }
            if (now->readable == readable || std::chrono::steady_clock::now() > deadline) return *now;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    SOCKET listener_ = INVALID_SOCKET, client_ = INVALID_SOCKET, server_ = INVALID_SOCKET;
    sockaddr_in address_{};
};

TEST_F(Readiness, FollowsAConnection) {
    auto idle = platform::ready_now(listener_);
    ASSERT_TRUE(idle) << idle.error().message;
    EXPECT_FALSE(idle->readable) << "no connection waits to be accepted";
    EXPECT_FALSE(idle->writable);

    client_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The connection is left unaccepted at first, which is what makes the listener readable;
    // accept then takes it off the queue.
    ASSERT_EQ(::connect(client_, reinterpret_cast<sockaddr*>(&address_), sizeof address_), 0);
    EXPECT_TRUE(settled(listener_, true).readable) << "a connection waits to be accepted";
    server_ = ::accept(listener_, nullptr, nullptr);
    ASSERT_NE(server_, INVALID_SOCKET);

    auto quiet = platform::ready_now(client_);
    ASSERT_TRUE(quiet) << quiet.error().message;
    EXPECT_FALSE(quiet->readable);
    EXPECT_TRUE(quiet->writable);

    ASSERT_EQ(::send(server_, "x", 1, 0), 1);
    auto data = settled(client_, true);
    EXPECT_TRUE(data.readable);
    EXPECT_TRUE(data.writable);
    char byte;
    ASSERT_EQ(::recv(client_, &byte, 1, 0), 1);
    // The single byte sent has been taken, so nothing is left to read while the connection stays
    // open.
    EXPECT_FALSE(settled(client_, false).readable) << "read empty again";

    ::closesocket(server_);
    server_ = INVALID_SOCKET;
    // A receive would now return 0 at once instead of blocking, which counts as readable although
    // no data came.
    EXPECT_TRUE(settled(client_, true).readable) << "the end of the stream waits to be read";
}

TEST_F(Readiness, FailsForWhatIsNoSocket) {
    connect_pair();
    // The number is kept for the query, while client_ is reset so that TearDown does not close the
    // same handle twice.
    SOCKET closed = client_;
    ::closesocket(client_);
    client_ = INVALID_SOCKET;
    EXPECT_FALSE(platform::ready_now(closed));
}

}  // namespace
