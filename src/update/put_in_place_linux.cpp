/*
 * Joins the Linux steps of an update: finding the running installation, clearing leftovers,
 * refusing a version that failed before, then staging and swapping.
 */
#include "update/put_in_place.hpp"

#include "platform/folders.hpp"
#include "platform/utf8_path.hpp"
#include "update/package.hpp"
#include "update/swap_restart.hpp"

namespace zel {

std::optional<Installation> this_installation() {
    auto executable = platform::executable_path();
    if (!executable) return std::nullopt;
    // The executable's own name serves as the program name, so the folder under lib must match it.
    return updatable_installation(*executable, platform::path_to_utf8(executable->filename()));
}

void tidy_after_updates(const Installation& installation) { remove_stale_work_folders(installation); }

bool refuses_version(const Installation& installation, std::string_view version) {
    // Without a readable record the left side is nullopt, which equals no version, so nothing is
    // refused.
    return read_version_file(failed_version_path(installation)) == version;
}

base::Result<void> put_in_place_and_restart(const shell::AppHandle& app, const Installation& installation,
                                            const Offer& offer, const UpdateKey& key) {
    PackageRules rules{.key = key.key, .product_name = key.product_name};
    auto staged = stage_update(installation, offer, rules);
    if (!staged) return base::failure_of(staged);
    return swap_and_restart(app, installation, *staged, offer);
}

}  // namespace zel
