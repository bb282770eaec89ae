#pragma once
// Putting a downloaded version in place of the installation, the Linux way: download and
// signature check (update/verified_download.hpp), unpacking beside the installation,
// checks of what was unpacked, and the swap.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "update/fetch.hpp"
#include "update/installation.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/unpack.hpp"
#include "update/verified_download.hpp"

namespace zel {

struct PackageRules {
    MinisignKey key;
    std::string product_name;  // what `<program> --version` of a working build starts with
    FetchLimits download{.max_bytes = std::uint64_t(512) << 20, .time_limit = std::chrono::minutes(30)};
    UnpackLimits unpack;
    std::chrono::seconds version_time_limit{10};  // for `<program> --version`, output and exit
};

// A new version unpacked and checked beside the installation, not yet in its place.
struct StagedUpdate {
    std::filesystem::path work;  // the work folder, removed once the update is done
    std::filesystem::path root;  // the new installation folder inside it
};

// Downloads the package of `offer` into a fresh work folder beside the installation (so
// that the swap stays on one file system), checks its signature before anything of it is
// read and its trusted comment names this product, the offered version and this
// platform, unpacks it there and checks what came out: one folder, holding a VERSION
// that names exactly the offered version (so a correctly signed older package is
// refused) and an executable that starts and answers --version within a time limit. On
// failure the work folder is gone and the installation untouched.
base::Result<StagedUpdate> stage_update(const Installation& installation, const Offer& offer,
                                        const PackageRules& rules);

// Swaps the staged version with the installation in one step, then keeps the earlier
// version as the installation's previous version (replacing an older one kept there)
// and removes the work folder. When it fails the installation has not changed, and the
// work folder is gone too.
base::Result<void> swap_in(const Installation& installation, const StagedUpdate& staged);

// Puts the previous version back in place of the one swap_in put there, for when the
// new version could not be started; the version that failed is removed.
base::Result<void> swap_back(const Installation& installation);

}  // namespace zel
