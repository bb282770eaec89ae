#include "platform/loopback_peer.hpp"

#include <unistd.h>

#include "platform/files.hpp"
#include "platform/linux/socket_diag.hpp"
#include "platform/linux/socket_table.hpp"

namespace platform {

namespace {

// The same entries from the text tables, where the kernel's diagnostics cannot be asked.
base::Result<std::vector<linux_os::SocketEntry>> tabled_entries() {
    // Both tables: a server listening on every address of both families lists its IPv4
    // connections in the IPv6 table. /proc/net is the reading process's own network
    // namespace, the one the connection lives in. Without IPv6 the second table is missing.
    std::vector<linux_os::SocketEntry> entries;
    bool read_any = false;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        auto text = read_file(table);
        if (!text) continue;
        read_any = true;
        auto more = linux_os::parse_socket_table(*text);
        entries.insert(entries.end(), more.begin(), more.end());
    }
    if (!read_any) return base::fail("the system's TCP socket tables cannot be read");
    return entries;
}

}  // namespace

base::Result<bool> loopback_peer_is_own(std::uint16_t local_port, std::uint16_t remote_port) {
    auto diagnosed = linux_os::diagnosed_loopback_entries(local_port, remote_port);
    std::vector<linux_os::SocketEntry> entries;
    if (diagnosed) {
        entries = std::move(*diagnosed);
    } else {
        auto tabled = tabled_entries();
        if (!tabled) return base::failure_of(tabled);
        entries = std::move(*tabled);
    }
    auto owner = linux_os::loopback_peer_owner(entries, local_port, remote_port);
    if (!owner) return base::fail("no owner is listed for the connection's far end");
    // A socket belongs to the file-system user of the process that made it, which for
    // this application is its effective user.
    return *owner == static_cast<std::uint32_t>(::geteuid());
}

}  // namespace platform
