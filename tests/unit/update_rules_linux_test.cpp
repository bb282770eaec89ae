// The self-update's rules that are Linux's own: this system's key in the manifest, and
// which installations may replace themselves where that depends on file modes (on Windows
// a folder's read-only mark does not keep anyone from writing in it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_folder.hpp"
#include "update/installation.hpp"
#include "update/manifest.hpp"

namespace {

namespace fs = std::filesystem;
using zel::updatable_installation;

TEST(UpdateManifest, ThisSystemsKeyIsLinuxAndTheArchitecture) {
    EXPECT_EQ(zel::platform_key("x86_64"), "linux-x86_64");
    EXPECT_EQ(zel::platform_key("aarch64"), "linux-aarch64");
}

TEST(UpdateInstallation, AFolderTheUserCannotWriteNeverReplacesItself) {
    // Root can write anything, so this is only checked as a user.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write in any folder, whatever its mode";
    auto root = test_support::fresh_test_folder("zel-update-unwritable-");
    auto tarball = root / "apps" / "zel-connect-0.3.4-linux-x86_64";
    fs::create_directories(tarball / "bin");
    fs::create_directories(tarball / "lib" / "zel-connect");
    std::ofstream(tarball / "bin" / "zel-connect") << "";
    std::ofstream(tarball / "VERSION") << "0.3.4\n";
    ASSERT_TRUE(updatable_installation(tarball / "bin" / "zel-connect", "zel-connect"));
    fs::permissions(root / "apps", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(updatable_installation(tarball / "bin" / "zel-connect", "zel-connect"));
    fs::permissions(root / "apps", fs::perms::owner_all);
    fs::remove_all(root);
}

}  // namespace
