/*
 * Builds this system's manifest key: "x86_64" becomes "linux-x86_64".
 */
#include "update/manifest.hpp"

namespace zel {

std::string platform_key(std::string_view arch) { return "linux-" + std::string(arch); }

}  // namespace zel
