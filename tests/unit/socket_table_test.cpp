// Reading the kernel's TCP socket tables and finding who holds the far end of a loopback
// connection: against tables captured from a real kernel, and against real sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "platform/unique_handle.hpp"
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <optional>
#include <string>

#include "platform/files.hpp"
#include "platform/linux/socket_diag.hpp"
#include "platform/linux/socket_table.hpp"
#include "platform/loopback_peer.hpp"

namespace {

using platform::linux_os::ipv4_address;
using platform::linux_os::loopback_peer_owner;
using platform::linux_os::parse_socket_table;
using platform::linux_os::SocketAddress;

// Captured on a little-endian machine: a server of user 65534 listening on 127.0.0.1:5555
// (0x15B3) and one listening on every address of both families on 5556 (0x15B4), each with
// a connection from a client of user 0 (ports 56732 = 0xDD9C and 43916 = 0xAB8C) that the
// server has not accepted yet (inode 0).
const std::string tcp4 =
    R"(  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode
   0: 0100007F:15B3 00000000:0000 0A 00000000:00000001 00:00000000 00000000 65534        0 31047 2 000000002382c635 100 0 0 10 0
   1: 0100007F:AB8C 0100007F:15B4 01 00000000:00000000 00:00000000 00000000     0        0 31050 2 000000008e8c460f 20 0 0 10 -1
   2: 0100007F:DD9C 0100007F:15B3 01 00000000:00000000 00:00000000 00000000     0        0 31049 2 000000002c6412c9 20 0 0 10 -1
   3: 0100007F:15B3 0100007F:DD9C 01 00000000:00000000 00:00000000 00000000 65534        0 0 1 00000000263682c5 20 0 0 10 -1
)";
const std::string tcp6 =
    R"(  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode
   0: 00000000000000000000000000000000:15B4 00000000000000000000000000000000:0000 0A 00000000:00000001 00:00000000 00000000 65534        0 31048 2 0000000034ebb5e2 100 0 0 10 0
   1: 0000000000000000FFFF00000100007F:15B4 0000000000000000FFFF00000100007F:AB8C 01 00000000:00000000 00:00000000 00000000 65534        0 0 1 0000000044b9cf71 20 0 0 10 -1
)";

// Line `n` of a captured table (0 is the heading), with its line feed.
std::string line(const std::string& table, int n) {
    // Steps over n line feeds, so line(tcp4, 1) starts right after the heading. The line must
    // exist: past the last line feed, find returns npos, and adding 1 wraps it to 0, the start of
    // the table.
    std::size_t begin = 0;
    for (int i = 0; i < n; ++i) begin = table.find('\n', begin) + 1;
    return table.substr(begin, table.find('\n', begin) + 1 - begin);
}

// client6 comes from the IPv4 table on purpose: it is the client of the dual-stack server on 5556.
// These constants are cut from tcp4 and tcp6 during start-up, in order of definition, so they must
// stay below both.
const std::string heading4 = line(tcp4, 0), listener4 = line(tcp4, 1), client6 = line(tcp4, 2),
                  client4 = line(tcp4, 3), peer4 = line(tcp4, 4);
const std::string heading6 = line(tcp6, 0), listener6 = line(tcp6, 1), peer6 = line(tcp6, 2);

// Changes the first match only. A pattern that is not found fails the test, so an edited capture
// cannot quietly turn a case into a copy of another; the line is then returned unchanged.
std::string replaced(std::string line, const std::string& from, const std::string& to) {
    auto at = line.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) line.replace(at, from.size(), to);
    return line;
}

class SocketTable : public ::testing::Test {
protected:
    void SetUp() override {
        if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "the tables were captured little-endian";
    }
};

TEST_F(SocketTable, ReadsAddressesInMemoryOrderAndMappedIpv4InTheIpv6Table) {
    auto v4 = parse_socket_table(heading4 + listener4 + peer4);
    ASSERT_EQ(v4.size(), 2u) << "the heading is not an entry";
    EXPECT_EQ(v4[0].local.address, ipv4_address(127, 0, 0, 1));
    // 0x15B3 is 4096 + 1280 + 176 + 3 = 5555: ports are plain hexadecimal numbers, unlike the
    // addresses, which are in memory order.
    EXPECT_EQ(v4[0].local.port, 5555);
    EXPECT_EQ(v4[0].remote.address, ipv4_address(0, 0, 0, 0));
    EXPECT_EQ(v4[0].state, platform::linux_os::tcp_listen);
    EXPECT_EQ(v4[0].uid, 65534u);
    EXPECT_EQ(v4[0].inode, 31047u);
    EXPECT_EQ(v4[1].remote.port, 56732);
    // Inode 0 marks a connection the server has not accepted yet, so such a line must be kept as
    // an entry and not dropped as incomplete.
    EXPECT_EQ(v4[1].inode, 0u);

    auto v6 = parse_socket_table(heading6 + listener6 + peer6);
    ASSERT_EQ(v6.size(), 2u);
    EXPECT_EQ(v6[0].local.address, SocketAddress{}) << "every address of both families";
    EXPECT_EQ(v6[1].local.address, ipv4_address(127, 0, 0, 1)) << "::ffff:127.0.0.1 is the IPv4 address";
    EXPECT_EQ(v6[1].local.port, 5556);
    EXPECT_EQ(v6[1].remote.address, ipv4_address(127, 0, 0, 1));
    EXPECT_EQ(v6[1].remote.port, 43916);

    // Lines that are not entries are passed over, whatever else the text holds.
    const std::string broken[] = {
        "   4: 0100007F:15B3 0100007F:DD9C 01\n",                                   // cut short
        "   5: 0100007F15B3 0100007F:DD9C 01 0:0 0:0 0 0 0 7 1\n",                  // no port separator
        "   6: 00007F:15B3 0100007F:DD9C 01 0:0 0:0 0 0 0 7 1\n",                   // address of 6 digits
        "   7: 0100007F:15B3 0100007F:DD9C 01 0:0 0:0 0 x 0 7 1\n",                 // uid not a number
        "   8: 0100007F:1FFFF 0100007F:DD9C 01 0:0 0:0 0 0 0 7 1\n",                // port above 65535
    };
    // Each line is parsed by itself, so one that slipped through would show. In the last, 0x1FFFF
    // is 131071, which would become 65535 if it were cut to 16 bits.
    for (const auto& line : broken) EXPECT_TRUE(parse_socket_table(line).empty()) << line;
}

// The cases fix the order of evidence: an accepted socket at the far end decides by its user;
// failing that, the listeners that could have taken the connection decide, provided they agree.
// The tables carry no heading, so a parser that dropped the first line by position would lose the
// listener.
TEST_F(SocketTable, TheFarEndsOwnerIsItsAcceptedSocketsOrElseTheListeners) {
    // The pattern covers the user, timeout, inode and reference count columns. Replacing it
    // changes the user to 1000 and the inode from 0 to 31200, which is what makes the socket count
    // as accepted.
    const std::string accepted4 = replaced(peer4, "65534        0 0 1", "1000        0 31200 1");
    const std::string accepted6 = replaced(peer6, "65534        0 0 1", "1000        0 31201 1");
    // Older kernels show user 0 for a connection nobody has accepted yet.
    const std::string unaccepted_old4 = replaced(peer4, "65534        0 0 1", "    0        0 0 1");
    // Same server port, but the client's port is 0xDD9D = 56733, one above ours, so a match on the
    // server port alone would wrongly answer 1000.
    const std::string other_peer4 =
        "   9: 0100007F:15B3 0100007F:DD9D 01 00000000:00000000 00:00000000 00000000  1000        0 31300 1 0 20 0 0 10 -1\n";
    const std::string listener_any4 = replaced(listener4, "0100007F:15B3 00000000:0000", "00000000:15B3 00000000:0000");
    const std::string listener_second_address = replaced(listener4, "0100007F:15B3", "0200007F:15B3");
    // The inner call moves the listener from port 5556 to 5555, the outer one gives it to user
    // 1000. Beside listener4 of user 65534, two users could then have taken the connection, and no
    // owner may be named.
    const std::string listener_any6_5555 = replaced(replaced(listener6, ":15B4 ", ":15B3 "), "65534", " 1000");

    struct Case {
        const char* name;
        std::string table;
        // Seen from the client: local_port is its own end and remote_port the server's, so the far
        // end's entry has the two the other way round.
        std::uint16_t local_port, remote_port;
        std::optional<std::uint32_t> owner;
    };
    const Case cases[] = {
        {"not yet accepted: the listener on 127.0.0.1 answers", listener4 + client4 + peer4, 56732, 5555, 65534},
        {"not yet accepted, old kernel's user 0: still the listener", listener4 + client4 + unaccepted_old4, 56732, 5555, 65534},
        {"accepted: the accepting socket's user", listener4 + client4 + accepted4, 56732, 5555, 1000},
        {"dual-stack server, not yet accepted", listener6 + client6 + peer6, 43916, 5556, 65534},
        {"dual-stack server, accepted (mapped IPv4 in the IPv6 table)", listener6 + client6 + accepted6, 43916, 5556, 1000},
        {"another client's accepted connection says nothing of ours", listener4 + client4 + peer4 + other_peer4, 56732, 5555, 65534},
        {"a listener on every IPv4 address", listener_any4 + client4 + peer4, 56732, 5555, 65534},
        {"our own socket is not the far end", client4, 56732, 5555, std::nullopt},
        {"a listener on 127.0.0.2 cannot have taken it", listener_second_address + client4, 56732, 5555, std::nullopt},
        {"listeners of two users: no answer", listener4 + listener_any6_5555 + client4 + peer4, 56732, 5555, std::nullopt},
        {"nothing listed", "", 56732, 5555, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loopback_peer_owner(parse_socket_table(c.table), c.local_port, c.remote_port), c.owner) << c.name;
}

// --- real sockets of this process -------------------------------------------------------

using Fd = platform::UniqueHandle;

std::uint16_t port_of(int fd) {
    // The IPv6 structure is the larger of the two, so this one buffer holds the address of a
    // socket of either family.
    sockaddr_in6 address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin6_port);  // sin_port and sin6_port share their place
}

// A listener of this process on a free port: on 127.0.0.1, or on every address of both families.
Fd listener(bool dual_stack) {
    Fd fd(::socket(dual_stack ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (dual_stack) {
        // IPV6_V6ONLY has to be turned off before bind, and explicitly, since its default is a
        // system setting; with it on, the IPv4 client of connect_to could not reach this listener.
        int off = 0;
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 any{.sin6_family = AF_INET6, .sin6_port = 0, .sin6_flowinfo = 0, .sin6_addr = in6addr_any, .sin6_scope_id = 0};
        EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    } else {
        sockaddr_in loopback{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
        EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
    }
    // The backlog lets the kernel complete a connection before accept is called, and the "not
    // accepted yet" check depends on that state.
    EXPECT_EQ(::listen(fd.get(), 4), 0);
    return fd;
}

// Connects over IPv4 even to the dual-stack listener, which puts the two ends in different tables.
// The call returns once the kernel has finished the handshake, so one thread can connect first and
// accept later.
Fd connect_to(std::uint16_t port) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    return fd;
}

TEST(LoopbackPeer, ThisProcesssOwnServerIsOwnBeforeAndAfterAccepting) {
    for (bool dual_stack : {false, true}) {
        SCOPED_TRACE(dual_stack ? "listening on every address of both families" : "listening on 127.0.0.1");
        Fd server = listener(dual_stack);
        const auto server_port = port_of(server.get());
        Fd client = connect_to(server_port);
        const auto client_port = port_of(client.get());

        // The kernel's diagnostics and its text tables must name the same owner: the
        // tables are what is read where the diagnostics cannot be asked.
        auto both_sources_name_us = [&](const char* when) {
            // An ASSERT in here leaves only the lambda, so the test goes on to accept and to the
            // second check even if the first one fails.
            SCOPED_TRACE(when);
            const auto me = static_cast<std::uint32_t>(::geteuid());
            auto diagnosed = platform::linux_os::diagnosed_loopback_entries(client_port, server_port);
            ASSERT_TRUE(diagnosed) << "the socket diagnostics could not be asked";
            EXPECT_EQ(platform::linux_os::loopback_peer_owner(*diagnosed, client_port, server_port), me);
            std::vector<platform::linux_os::SocketEntry> tabled;
            // Both tables are joined before the search, because with the dual-stack server the
            // client's end is in the first and the server's in the second. A table that cannot be
            // read is passed over.
            for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
                if (auto text = platform::read_file(table)) {
                    auto more = platform::linux_os::parse_socket_table(*text);
                    tabled.insert(tabled.end(), more.begin(), more.end());
                }
            EXPECT_EQ(platform::linux_os::loopback_peer_owner(tabled, client_port, server_port), me);
            // The portable function is asked about the same pair of ports and has to agree with
            // both Linux sources.
            auto own = platform::loopback_peer_is_own(client_port, server_port);
            ASSERT_TRUE(own) << own.error().message;
            EXPECT_TRUE(*own);
        };
        both_sources_name_us("not accepted yet");

        // Held in a variable until the end of the loop body: were the accepted socket closed at
        // once, the connection would no longer be established when it is checked again.
        Fd accepted(::accept(server.get(), nullptr, nullptr));
        ASSERT_GE(accepted.get(), 0);
        both_sources_name_us("accepted");
    }
}

}  // namespace
