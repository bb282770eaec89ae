#include "platform/readiness.hpp"

#include "platform/windows/win32.hpp"

#include <winsock2.h>

#include "platform/windows/system_error.hpp"

namespace platform {

base::Result<Readiness> ready_now(NativeSocket socket) {
    // WSAPoll takes only the normal-data events: asking for any other is an error.
    WSAPOLLFD wanted{};
    wanted.fd = static_cast<SOCKET>(socket);
    wanted.events = POLLRDNORM | POLLWRNORM;
    if (::WSAPoll(&wanted, 1, 0) == SOCKET_ERROR)
        return windows::failure("cannot poll a socket", static_cast<DWORD>(::WSAGetLastError()));
    if (wanted.revents & POLLNVAL) return base::fail("cannot poll a socket: not an open socket");
    // An error or a hang-up counts as readable: reading is how its owner learns of it.
    return Readiness{.readable = (wanted.revents & (POLLRDNORM | POLLERR | POLLHUP)) != 0,
                     .writable = (wanted.revents & POLLWRNORM) != 0};
}

}  // namespace platform
