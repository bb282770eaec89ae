#pragma once
// A package downloaded and checked before anything of it is used: its minisign signature
// against the update key, and its trusted comment against the offer. Both systems' ways
// of putting an update in place start with this.
#include <filesystem>
#include <string_view>

#include "base/result.hpp"
#include "update/fetch.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"

namespace zel {

// The trusted comment an update package must be signed with: "<product> <version>
// <platform>", for example "zel-connect 0.3.5 linux-x86_64", exactly; the product is the
// executable's name and the platform the manifest's key for this system.
base::Result<void> check_trusted_comment(std::string_view comment, std::string_view product, std::string_view version,
                                         std::string_view platform);

// Downloads the package of `offer` into the new file `file` and checks that its
// signature verifies against `key` and that its trusted comment names `product`, the
// offered version and the offer's platform, so that a genuine package signed for another
// version or system is refused too. On failure the file may be left for the caller to
// remove with its folder.
base::Result<void> download_verified(const Offer& offer, const std::filesystem::path& file, const MinisignKey& key,
                                     std::string_view product, FetchLimits limits);

}  // namespace zel
