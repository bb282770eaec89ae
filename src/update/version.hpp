#pragma once
// Version texts as Semantic Versioning 2.0 writes them, and their order of precedence:
// which of two releases is the newer one.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    // Dot-separated pre-release identifiers; empty for a release. Build metadata is not
    // kept: it takes no part in precedence.
    std::vector<std::string> pre_release;

    // Precedence: numbers numerically, then a pre-release below its release; pre-release
    // identifiers one by one, numeric ones numerically and below alphanumeric ones, and a
    // shorter list below a longer one that starts with it.
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// Reads "MAJOR.MINOR.PATCH[-PRE][+BUILD]" exactly as the standard writes it: no leading
// "v", no leading zeros in numbers, no empty identifiers, nothing around it. Anything
// else, and numbers too large to hold, gives nullopt.
std::optional<Version> parse_version(std::string_view text);

// True only when both texts are versions and `offered` takes precedence over `running`.
bool is_newer(std::string_view offered, std::string_view running);

}  // namespace zel
