#pragma once
// Whether a descriptor can be read or written right now, without waiting.
#include "base/result.hpp"

namespace platform {

struct Readiness {
    bool readable = false;  // data, the end of the stream, or an error waits to be read
    bool writable = false;
};

// Looks once and returns at once. An event loop that learns of readiness only by its
// changes (edge-triggered) asks this when it starts waiting, so that a change it missed
// before does not leave it waiting forever.
base::Result<Readiness> ready_now(int fd);

}  // namespace platform
