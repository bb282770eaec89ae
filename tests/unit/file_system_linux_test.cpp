// Whole-file writes where they meet what only Linux has: a file's mode, which a write must
// keep, and a named pipe, which a write must refuse rather than wait for a reader of.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/files.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;

TEST(OverwriteFileOnLinux, KeepsTheModeAndRefusesAPipe) {
    const fs::path root = test_support::fresh_test_folder("zel-fs-linux-");
    const fs::path file = root / "report.txt";
    ASSERT_TRUE(platform::overwrite_file(file, "first").has_value());
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(platform::overwrite_file(file, "again").has_value());
    EXPECT_EQ(platform::read_file(file).value_or("<missing>"), "again");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(platform::overwrite_file(root / "pipe", "x").has_value());
    fs::remove_all(root);
}

}  // namespace
