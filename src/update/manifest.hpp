#pragma once
// The update manifest: what the media host says is the newest version and where its
// package is, and the choice of the package for this system.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zel {

// An update worth offering: a version newer than the running one, with the package to
// download and the signature it must carry.
struct Offer {
    std::string version;
    std::string running_version;
    std::string url;        // https
    std::string signature;  // base64 of the package's .minisig file
    std::string platform;   // the manifest's key for this system, which the package must be signed for
};

// The longest version text that is ever offered.
inline constexpr std::size_t max_offered_version_length = 64;

// The manifest's key for this system: "linux-" or "windows-" and the processor
// architecture as platform::os_info names it ("x86_64", "aarch64"). Each system's is in
// a file of its own (update/platform_key_<system>.cpp), chosen in the build.
std::string platform_key(std::string_view arch);

// Reads the manifest text. Its "version" must be a string; the package is the entry
// platforms[`platform`] when the manifest has one, else the top-level "url" and
// "signature". An entry that is there but not an object of two strings is an error, not
// a reason to fall back. Nothing is offered (nullopt) when the version is not newer than
// `running` in semantic-version precedence, malformed versions included, nor when the
// version text is longer than `max_offered_version_length`. Failures are
// for the caller, which drops them: an unusable manifest simply offers nothing.
base::Result<std::optional<Offer>> read_manifest(std::string_view text, std::string_view running,
                                                 std::string_view platform);

}  // namespace zel
