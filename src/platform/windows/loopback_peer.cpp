#include "platform/loopback_peer.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/windows/win32.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include "platform/windows/handle.hpp"
#include "platform/windows/system_error.hpp"

namespace platform {
namespace {

using windows::Handle;

// One row of the system's TCP tables, of either address family, as far as the check needs
// it. An IPv6 socket that serves both families lists its IPv4 connections with IPv4
// addresses mapped into IPv6 (::ffff:127.0.0.1), which count as the IPv4 ones.
struct Row {
    bool local_loopback = false;   // 127.0.0.1
    bool local_any = false;        // 0.0.0.0 or ::
    bool remote_loopback = false;
    std::uint16_t local_port = 0;
    std::uint16_t remote_port = 0;
    bool listening = false;
    DWORD pid = 0;
};

constexpr std::uint32_t loopback_v4 = 0x7F000001;

std::uint16_t port_of(DWORD value) { return ntohs(static_cast<u_short>(value & 0xFFFF)); }

bool is_loopback_v6(const UCHAR (&address)[16]) {
    static constexpr UCHAR mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
    return std::equal(std::begin(address), std::end(address), std::begin(mapped));
}
bool is_any_v6(const UCHAR (&address)[16]) {
    return std::all_of(std::begin(address), std::end(address), [](UCHAR b) { return b == 0; });
}

// The whole table of one family with each socket's owner. The table can grow between
// asking its size and reading it, hence the retries.
template <typename Table>
base::Result<std::vector<std::byte>> read_table(ULONG family) {
    std::vector<std::byte> buffer(sizeof(Table));
    for (int attempt = 0; attempt < 5; ++attempt) {
        DWORD size = static_cast<DWORD>(buffer.size());
        DWORD result = ::GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
        if (result == NO_ERROR) return buffer;
        if (result != ERROR_INSUFFICIENT_BUFFER) return windows::failure("cannot read the system's TCP table", result);
        buffer.resize(size + 16 * sizeof(Table));
    }
    return base::fail("cannot read the system's TCP table: it keeps growing");
}

base::Result<std::vector<Row>> read_rows() {
    std::vector<Row> rows;
    auto v4 = read_table<MIB_TCPTABLE_OWNER_PID>(AF_INET);
    if (!v4) return base::failure_of(v4);
    const auto* table4 = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4->data());
    for (DWORD i = 0; i < table4->dwNumEntries; ++i) {
        const auto& r = table4->table[i];
        rows.push_back({.local_loopback = ntohl(r.dwLocalAddr) == loopback_v4,
                        .local_any = r.dwLocalAddr == 0,
                        .remote_loopback = ntohl(r.dwRemoteAddr) == loopback_v4,
                        .local_port = port_of(r.dwLocalPort),
                        .remote_port = port_of(r.dwRemotePort),
                        .listening = r.dwState == MIB_TCP_STATE_LISTEN,
                        .pid = r.dwOwningPid});
    }
    // A system without IPv6 has no such table; the IPv4 one then says everything.
    if (auto v6 = read_table<MIB_TCP6TABLE_OWNER_PID>(AF_INET6)) {
        const auto* table6 = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6->data());
        for (DWORD i = 0; i < table6->dwNumEntries; ++i) {
            const auto& r = table6->table[i];
            rows.push_back({.local_loopback = is_loopback_v6(r.ucLocalAddr),
                            .local_any = is_any_v6(r.ucLocalAddr),
                            .remote_loopback = is_loopback_v6(r.ucRemoteAddr),
                            .local_port = port_of(r.dwLocalPort),
                            .remote_port = port_of(r.dwRemotePort),
                            .listening = r.dwState == MIB_TCP_STATE_LISTEN,
                            .pid = r.dwOwningPid});
        }
    }
    return rows;
}

// The processes that may hold the far end. Its own row names it once the connection has
// been accepted; before that, the sockets listening on the port decide, as the connection
// can only have come in through one of them. No process at all, or a row that names
// process 0 (which owns no socket, and which some systems report when they do not know
// the owner), tells nothing, so the check fails rather than trusting the port.
std::optional<std::vector<DWORD>> far_end_owners(const std::vector<Row>& rows, std::uint16_t local_port,
                                                std::uint16_t remote_port) {
    for (const auto& row : rows)
        if (!row.listening && row.local_loopback && row.remote_loopback && row.local_port == remote_port &&
            row.remote_port == local_port && row.pid != 0)
            return std::vector<DWORD>{row.pid};
    std::vector<DWORD> listeners;
    for (const auto& row : rows) {
        if (!row.listening || row.local_port != remote_port || !(row.local_loopback || row.local_any)) continue;
        if (row.pid == 0) return std::nullopt;
        listeners.push_back(row.pid);
    }
    if (listeners.empty()) return std::nullopt;
    return listeners;
}

// The user a process runs as, from its access token.
base::Result<std::vector<std::byte>> token_user(HANDLE process) {
    HANDLE token_value = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token_value))
        return windows::last_error("cannot read a process's user");
    Handle token(token_value);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return windows::last_error("cannot read a process's user");
    std::vector<std::byte> user(size);
    if (!::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size))
        return windows::last_error("cannot read a process's user");
    return user;
}

PSID sid_of(std::vector<std::byte>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

}  // namespace

base::Result<bool> loopback_peer_is_own(std::uint16_t local_port, std::uint16_t remote_port) {
    auto rows = read_rows();
    if (!rows) return base::failure_of(rows);
    auto owners = far_end_owners(*rows, local_port, remote_port);
    if (!owners) return base::fail("no owner is listed for the connection's far end");
    auto own = token_user(::GetCurrentProcess());
    if (!own) return base::failure_of(own);
    for (DWORD pid : *owners) {
        Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        // A process of another user, or of the system, may not even be opened by us.
        if (!process) return false;
        auto user = token_user(process.get());
        if (!user || !::EqualSid(sid_of(*user), sid_of(*own))) return false;
    }
    return true;
}

}  // namespace platform
