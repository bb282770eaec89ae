#include "update/put_in_place.hpp"

#include <chrono>
#include <system_error>

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/utf8_path.hpp"
#include "update/verified_download.hpp"

namespace zel {
namespace {

namespace fs = std::filesystem;

// The installers' folders in the user's cache folder: each download gets a new private
// one, which the next start removes (the installer may still be running from it when the
// new version opens).
constexpr std::string_view installer_folder_prefix = "zel-connect-cap-nhat-";

constexpr FetchLimits installer_limits{.max_bytes = std::uint64_t(512) << 20, .time_limit = std::chrono::minutes(30)};

}  // namespace

std::optional<Installation> this_installation() {
    // Every copy the installer put in place updates itself, through the installer again.
    auto executable = platform::executable_path();
    if (!executable || !executable->has_parent_path()) return std::nullopt;
    return Installation{.root = executable->parent_path(), .executable = *executable};
}

void tidy_after_updates(const Installation&) {
    auto cache = platform::user_cache_dir();
    if (!cache) return;
    std::error_code ec;
    for (fs::directory_iterator it(*cache, ec), end; !ec && it != end; it.increment(ec)) {
        if (!platform::path_to_utf8(it->path().filename()).starts_with(installer_folder_prefix)) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);  // one still in use stays for the next start
    }
}

bool refuses_version(const Installation&, std::string_view) {
    // The installer replaces the installation as a whole and opens what it installed: no
    // trial here records a version that did not start.
    return false;
}

base::Result<void> put_in_place_and_restart(const shell::AppHandle& app, const Installation&, const Offer& offer,
                                            const UpdateKey& key) {
    auto cache = platform::user_cache_dir();
    if (!cache) return base::failure_of(cache);
    ZEL_TRY(platform::create_directories(*cache));
    // A folder of this user's alone, so that nobody can swap the installer between its
    // check and its start.
    auto folder = platform::create_private_folder(*cache, installer_folder_prefix);
    if (!folder) return base::failure_of(folder);
    const fs::path installer = *folder / "zel-connect-setup.exe";
    auto fail = [&](base::Error error) -> base::Result<void> {
        std::error_code ignored;
        fs::remove_all(*folder, ignored);
        return std::unexpected(std::move(error));
    };
    if (auto checked = download_verified(offer, installer, key.key, key.product_name, installer_limits); !checked)
        return fail(std::move(checked.error()));
    // Passive: the installer shows its progress, asks nothing, and opens the application
    // when it is done. It outlives this process, which ends now so that its files can be
    // replaced; the helper keeps running, as it does whenever the application ends.
    auto started = platform::ChildProcess::spawn({
        .program = installer,
        .args = {"/P"},
        .working_dir = *folder,
        .environment = platform::current_environment(),
    });
    if (!started) return fail(base::Error{"the installer cannot be started: " + started.error().message});
    app.exit(0);
    return {};
}

}  // namespace zel
