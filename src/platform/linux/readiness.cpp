#include "platform/readiness.hpp"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

base::Result<Readiness> ready_now(NativeSocket fd) {
    pollfd p{fd, POLLIN | POLLOUT, 0};
    int n;
    do n = ::poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) return base::fail(std::string("cannot poll a socket: ") + std::strerror(errno));
    // An error or a hang-up counts as readable: reading is how its owner learns of it.
    return Readiness{.readable = (p.revents & (POLLIN | POLLERR | POLLHUP)) != 0, .writable = (p.revents & POLLOUT) != 0};
}

}  // namespace platform
