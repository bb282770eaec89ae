// Descriptors on Windows are the C runtime's, each wrapping one kernel handle
// (platform/temporary_file.hpp hands them out); closing one closes its handle.
#include <io.h>

#include "platform/unique_fd.hpp"

namespace platform {

void close_descriptor(int fd) { ::_close(fd); }

}  // namespace platform
