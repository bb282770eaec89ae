// Paths from and to UTF-8 text, and renaming a file over another.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files.hpp"
#include "platform/utf8_path.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;

// The name mixes Vietnamese letters with a check mark, so a conversion through a narrower
// character set would lose something. Reading the name back from the directory shows what reached
// the disk, not only that the two conversions undo each other.
TEST(Utf8Path, NamesTheFileItsTextSays) {
    const std::string name = "Tệp cấu hình ưu tiên ✓.json";
    auto root = test_support::fresh_test_folder("zel-utf8-path-");
    auto path = root / platform::path_from_utf8(name);
    std::ofstream(path) << "x";
    // There must be exactly one entry before the iterator below is dereferenced.
    ASSERT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
    EXPECT_EQ(platform::path_to_utf8(fs::directory_iterator(root)->path().filename()), name);
    EXPECT_EQ(platform::path_to_utf8(platform::path_from_utf8(name)), name);
    fs::remove_all(root);
}

TEST(RenameFile, ReplacesTheTargetAndReportsAMissingSource) {
    auto root = test_support::fresh_test_folder("zel-rename-");
    std::ofstream(root / "cũ") << "old";
    std::ofstream(root / "đích") << "retired before";
    ASSERT_TRUE(platform::rename_file(root / "cũ", root / "đích"));
    EXPECT_FALSE(fs::exists(root / "cũ"));
    EXPECT_EQ(platform::read_file(root / "đích").value_or(""), "old");
    // The first rename consumed the source, so the same call now fails, and the target must still
    // hold "old" afterwards.
    auto missing = platform::rename_file(root / "cũ", root / "đích");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("cannot rename"), std::string::npos) << missing.error().message;
    EXPECT_EQ(platform::read_file(root / "đích").value_or(""), "old");
    fs::remove_all(root);
}

}  // namespace
