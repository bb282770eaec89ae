#include <unistd.h>

#include "platform/unique_handle.hpp"

namespace platform {

// A close interrupted by a signal has still released the descriptor on Linux, so it is
// never retried: a retry could close a descriptor another thread has just been given.
void close_handle(int fd) { ::close(fd); }

}  // namespace platform
