#pragma once
// Holding back a request to a helper port until it is known that a program of this user
// took the connection. Any user of the machine can listen on the helper ports; a stranger's
// program there must neither pass for the helper nor receive what the page sends it.
#include <curl/curl.h>

namespace zel {

struct PeerCheck {
    // The far end of the connection belongs to another user, or its owner could not be told.
    bool refused = false;
};

// Makes the transfer on `easy` check each connection it opens as soon as it is up, before
// a byte of the request goes out. A connection whose far end is not this user's ends the
// transfer with CURLE_ABORTED_BY_CALLBACK and marks `check` refused; `check` must outlive
// the transfer. False when libcurl does not take the setting.
bool check_peer_before_request(CURL* easy, PeerCheck& check);

}  // namespace zel
