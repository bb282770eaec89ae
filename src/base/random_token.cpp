#include "base/random_token.hpp"

#include <random>

namespace base {

std::string random_token() {
    // libstdc++'s random_device reads the kernel's generator (getrandom), which is what a
    // token that guards against guessing needs.
    std::random_device device;
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    token.reserve(32);
    // 128 bits, in four words of 32.
    for (int i = 0; i < 4; ++i) {
        auto word = device();
        for (int j = 0; j < 8; ++j, word >>= 4) token += digits[word & 0xf];
    }
    return token;
}

}  // namespace base
