#include "update/package.hpp"

#include <array>
#include <chrono>
#include <thread>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/utf8_path.hpp"

namespace zel {
namespace {

namespace fs = std::filesystem;

// Whether the staged executable starts at all: `--version` needs no display and ends at
// once, and a build that cannot load its libraries or is for another processor fails it.
// The package's signature has been checked before anything of it runs. It has a time
// limit, its standard error goes nowhere (so no amount of it can block it), and whatever
// it started in its process group ends with it, answer or not.
base::Result<void> check_starts(const fs::path& root, const fs::path& program, std::string_view product_name,
                                std::chrono::seconds time_limit) {
    auto child = platform::ChildProcess::spawn({
        .program = program,
        .args = {"--version"},
        .working_dir = root,
        .environment = platform::current_environment(),
        .pipe_output = true,
        .discard_error = true,
    });
    if (!child) return base::fail("the new version cannot be started: " + child.error().message);
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    std::string output;
    bool ended = false;
    auto pipe = child->take_output();
    std::array<char, 4096> buffer;
    while (pipe) {
        auto n = pipe->read_until(buffer, deadline);
        if (!n || !*n) break;  // failed, or out of time
        if (**n == 0) {
            ended = true;
            break;
        }
        if (output.size() < 4096) output.append(buffer.data(), **n);
    }
    // The end of its output is not the end of the child: it gets what is left of the
    // time to exit.
    while (ended && !child->has_exited()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ended = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    (void)child->kill_group();
    int code = child->wait();
    if (!ended) return base::fail("the new version did not answer --version in time");
    if (code != 0 || !output.starts_with(std::string(product_name) + " "))
        return base::fail("the new version does not start (exit code " + std::to_string(code) + ")");
    return {};
}

base::Result<StagedUpdate> stage_in(const fs::path& work, const Installation& installation, const Offer& offer,
                                    const PackageRules& rules) {
    fs::path archive = work / "goi.tar.gz";
    ZEL_TRY(download_verified(offer, archive, rules.key, platform::path_to_utf8(installation.executable.filename()),
                              rules.download));

    fs::path contents = work / "noi-dung";
    std::error_code ec;
    if (!fs::create_directory(contents, ec)) return base::fail("cannot create " + platform::path_to_utf8(contents));
    ZEL_TRY(unpack_package(archive, contents, rules.unpack));
    fs::remove(archive, ec);

    // The tarball holds one folder, the installation itself.
    fs::directory_iterator it(contents, ec), end;
    if (ec || it == end || !it->is_directory(ec)) return base::fail("the package does not hold one folder");
    fs::path root = it->path();
    if (it.increment(ec); ec || it != end) return base::fail("the package does not hold one folder");

    auto version = read_version_file(root / "VERSION");
    if (!version) return base::fail("the package has no readable VERSION");
    if (*version != offer.version) return base::fail("the package holds version " + *version + ", not " + offer.version);
    fs::path program = root / "bin" / installation.executable.filename();
    if (!fs::is_regular_file(program, ec)) return base::fail("the package has no executable");
    ZEL_TRY(check_starts(root, program, rules.product_name, rules.version_time_limit));
    return StagedUpdate{.work = work, .root = root};
}

}  // namespace

base::Result<StagedUpdate> stage_update(const Installation& installation, const Offer& offer,
                                        const PackageRules& rules) {
    auto work = platform::create_private_folder(installation.root.parent_path(), work_folder_prefix(installation));
    if (!work) return base::failure_of(work);
    auto staged = stage_in(*work, installation, offer, rules);
    if (!staged) {
        std::error_code ignored;
        fs::remove_all(*work, ignored);
    }
    return staged;
}

base::Result<void> swap_in(const Installation& installation, const StagedUpdate& staged) {
    std::error_code ec;
    if (auto exchanged = platform::exchange_paths(staged.root, installation.root); !exchanged) {
        // The installation moved or is a mount point: the staged version goes.
        fs::remove_all(staged.work, ec);
        return exchanged;
    }
    // The earlier version now sits where the new one was staged. It is kept beside the
    // installation until the next update, in place of the one kept from before.
    fs::path previous = previous_version_path(installation);
    fs::remove_all(previous, ec);
    (void)platform::rename_file(staged.root, previous);
    // Should it not move, it goes with the work folder: the new version is in place either way.
    fs::remove_all(staged.work, ec);
    return {};
}

base::Result<void> swap_back(const Installation& installation) {
    fs::path previous = previous_version_path(installation);
    ZEL_TRY(platform::exchange_paths(previous, installation.root));
    std::error_code ignored;
    fs::remove_all(previous, ignored);
    return {};
}

}  // namespace zel
