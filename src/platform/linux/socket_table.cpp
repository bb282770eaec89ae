#include "platform/linux/socket_table.hpp"

#include <algorithm>
#include <bit>
#include <charconv>

namespace platform::linux_os {
namespace {

template <class T>
std::optional<T> parse_number(std::string_view text, int base) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The kernel prints an address as its 32-bit words, each the word's bytes in memory (network
// order) read as a number of this machine and written in hexadecimal: 127.0.0.1 shows as
// 0100007F on a little-endian machine. Writing each number back into memory order gives
// the address bytes.
bool read_word(std::string_view hex, std::uint8_t* bytes) {
    auto word = parse_number<std::uint32_t>(hex, 16);
    if (hex.size() != 8 || !word) return false;
    for (int i = 0; i < 4; ++i) {
        int shift = std::endian::native == std::endian::little ? 8 * i : 24 - 8 * i;
        bytes[i] = static_cast<std::uint8_t>(*word >> shift);
    }
    return true;
}

// "ADDRESS:PORT" with an address of 8 (IPv4) or 32 (IPv6) hexadecimal digits.
std::optional<SocketEndpoint> read_endpoint(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view hex = text.substr(0, colon);
    auto port = parse_number<std::uint16_t>(text.substr(colon + 1), 16);
    if (!port) return std::nullopt;
    SocketEndpoint endpoint{.port = *port};
    if (hex.size() == 8) {
        std::array<std::uint8_t, 4> v4{};
        if (!read_word(hex, v4.data())) return std::nullopt;
        endpoint.address = ipv4_address(v4[0], v4[1], v4[2], v4[3]);
    } else if (hex.size() == 32) {
        for (std::size_t i = 0; i < 4; ++i)
            if (!read_word(hex.substr(8 * i, 8), endpoint.address.data() + 4 * i)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    return endpoint;
}

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) break;
        auto end = std::min(line.find_first_of(" \t", at), line.size());
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

std::optional<SocketEntry> read_entry(std::string_view line) {
    // sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode, ...
    auto fields = fields_of(line);
    if (fields.size() < 10 || !fields[0].ends_with(':')) return std::nullopt;
    auto local = read_endpoint(fields[1]);
    auto remote = read_endpoint(fields[2]);
    auto state = parse_number<std::uint8_t>(fields[3], 16);
    auto uid = parse_number<std::uint32_t>(fields[7], 10);
    auto inode = parse_number<std::uint64_t>(fields[9], 10);
    if (!local || !remote || !state || !uid || !inode) return std::nullopt;
    return SocketEntry{*local, *remote, *state, *uid, *inode};
}

}  // namespace

SocketAddress ipv4_address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, a, b, c, d};
}

std::vector<SocketEntry> parse_socket_table(std::string_view text) {
    std::vector<SocketEntry> entries;
    while (!text.empty()) {
        auto end = std::min(text.find('\n'), text.size());
        if (auto entry = read_entry(text.substr(0, end))) entries.push_back(*entry);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return entries;
}

std::optional<std::uint32_t> loopback_peer_owner(const std::vector<SocketEntry>& entries, std::uint16_t local_port,
                                                 std::uint16_t remote_port) {
    const SocketAddress loopback = ipv4_address(127, 0, 0, 1);
    const SocketEndpoint near{loopback, local_port};
    const SocketEndpoint far{loopback, remote_port};
    for (const auto& entry : entries)
        if (entry.local == far && entry.remote == near && entry.inode != 0) return entry.uid;

    // Sockets through which a connection to 127.0.0.1 on the port can come in: bound to that
    // address, to every IPv4 address, or to every address of a dual-stack socket.
    const SocketAddress any_ipv4 = ipv4_address(0, 0, 0, 0);
    const SocketAddress any{};
    std::optional<std::uint32_t> owner;
    for (const auto& entry : entries) {
        if (entry.state != tcp_listen || entry.local.port != remote_port) continue;
        const auto& address = entry.local.address;
        if (address != loopback && address != any_ipv4 && address != any) continue;
        if (owner && *owner != entry.uid) return std::nullopt;  // listeners of two users: no answer
        owner = entry.uid;
    }
    return owner;
}

}  // namespace platform::linux_os
