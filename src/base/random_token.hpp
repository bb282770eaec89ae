#pragma once
// Tokens that guard against guessing: the bridge's seal, the id of an answer kept for its
// page.
#include <string>

namespace base {

// 128 bits from the kernel's generator, as 32 lower-case hexadecimal digits.
std::string random_token();

}  // namespace base
