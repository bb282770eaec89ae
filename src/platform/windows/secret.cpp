#include "platform/secret.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

void wipe(std::string& text) {
    // The whole capacity: a shorter value may have been written over a longer one, whose
    // tail then still sits behind the current end. SecureZeroMemory is the system's write
    // that the compiler may not leave out because the memory is not read again.
    if (text.capacity() > 0) SecureZeroMemory(text.data(), text.capacity());
    text.clear();
}

}  // namespace platform
