#include "platform/secret.hpp"

#include "platform/windows/win32.hpp"

namespace platform {

void wipe(std::string& text) {
    // The whole capacity: a shorter value may have been written over a longer one, whose
    // tail then still sits behind the current end. SecureZeroMemory is never left out by
    // the compiler, though the memory is not read again.
    if (text.capacity() > 0) ::SecureZeroMemory(text.data(), text.capacity());
    text.clear();
}

}  // namespace platform
