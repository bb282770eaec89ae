#include "platform/secret.hpp"

#include <string.h>

namespace platform {

void wipe(std::string& text) {
    // The whole capacity: a shorter value may have been written over a longer one, whose
    // tail then still sits behind the current end.
    if (text.capacity() > 0) ::explicit_bzero(text.data(), text.capacity());
    text.clear();
}

}  // namespace platform
