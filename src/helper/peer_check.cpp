#include "helper/peer_check.hpp"

#include <string_view>

#include "platform/loopback_peer.hpp"

namespace zel {
namespace {

bool own_peer(const char* remote_address, const char* local_address, int remote_port, int local_port) {
    // The helper is reached on 127.0.0.1 only; the socket lookup relies on that.
    if (!remote_address || !local_address || std::string_view(remote_address) != "127.0.0.1" ||
        std::string_view(local_address) != "127.0.0.1")
        return false;
    if (remote_port <= 0 || remote_port > 65535 || local_port <= 0 || local_port > 65535) return false;
    // Asked while this connection is open, so the answer is about the program that took it,
    // not about whichever one listens on the port by the time the request would be sent.
    auto own = platform::loopback_peer_is_own(static_cast<std::uint16_t>(local_port), static_cast<std::uint16_t>(remote_port));
    return own && *own;
}

// Called by libcurl, so nothing may escape it: a failure refuses the connection.
int before_request(void* data, char* remote_address, char* local_address, int remote_port, int local_port) noexcept {
    auto& check = *static_cast<PeerCheck*>(data);
    bool own = false;
    try {
        own = own_peer(remote_address, local_address, remote_port, local_port);
    } catch (...) {
        own = false;
    }
    check.refused = check.refused || !own;
    return own ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

}  // namespace

bool check_peer_before_request(CURL* easy, PeerCheck& check) {
    return curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &before_request) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_PREREQDATA, static_cast<void*>(&check)) == CURLE_OK;
}

}  // namespace zel
