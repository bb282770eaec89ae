#pragma once
// Whether a socket can be read or written right now, without waiting.
#include <cstdint>

#include "base/result.hpp"

namespace platform {

// The system's own value for a socket: a descriptor on Linux, a SOCKET (an unsigned
// integer as wide as a pointer, not a HANDLE) on Windows. Spelled out here so that this
// header needs no system header; it equals curl_socket_t and Asio's native socket type.
#ifdef _WIN32
using NativeSocket = std::uintptr_t;
#else
using NativeSocket = int;
#endif

struct Readiness {
    bool readable = false;  // data, the end of the stream, or an error waits to be read
    bool writable = false;
};

// Looks once and returns at once (poll on Linux, WSAPoll on Windows). An event loop that
// learns of readiness only by its changes (edge-triggered) asks this when it starts
// waiting, so that a change it missed before does not leave it waiting forever.
base::Result<Readiness> ready_now(NativeSocket socket);

}  // namespace platform
