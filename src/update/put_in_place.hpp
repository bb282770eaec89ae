#pragma once
// This system's way of putting an offered update in place and starting it. The updater's
// loop (update/updater.cpp) is the same on every system; what it asks here is not. Each
// system has its own file, chosen in the build:
//
// - Linux (update/put_in_place_linux.cpp): only a self-contained installation unpacked
//   from the release tarball updates itself (update/installation.hpp). The package is
//   downloaded and checked beside it, unpacked and tried, swapped in, and the process
//   re-executes the new version on trial; a version that does not reach its running
//   state is put back (update/swap_restart.hpp, platform/trial_restart.hpp).
// - Windows (update/put_in_place_windows.cpp): the package is the installer. It is
//   downloaded and checked in a private folder and started in its passive mode; the
//   application then ends with exit code 0, and the installer puts the new version in
//   place and opens it again.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/app.hpp"
#include "update/installation.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"

namespace zel {

// What every system's way needs from the update settings.
struct UpdateKey {
    MinisignKey key;
    std::string product_name;  // the executable's name, as packages are signed for it
};

// The running copy, when it updates itself at all; nullopt otherwise (on Linux an
// installation that the system's package manager owns), and the manifest is then not
// even fetched.
std::optional<Installation> this_installation();

// Removes what an update interrupted earlier left behind. Called once at start.
void tidy_after_updates(const Installation& installation);

// Whether `version` is not to be offered here even though it is newer: on Linux a version
// that was installed here before and did not start.
bool refuses_version(const Installation& installation, std::string_view version);

// Downloads and checks the package of `offer`, puts it in place and restarts into it.
// Returns only when that could not happen, with the reason (the caller drops it): the
// running version and its helper then go on as they were. On Windows, once the installer
// has started, the application is asked to end with exit code 0 and this returns success.
base::Result<void> put_in_place_and_restart(const shell::AppHandle& app, const Installation& installation,
                                            const Offer& offer, const UpdateKey& key);

}  // namespace zel
