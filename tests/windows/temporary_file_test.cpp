/*
 * Exercises an unnamed temporary file through its native handle, then looks at its folder to see
 * that the entry exists while the file is open and is gone once it is closed. A missing folder
 * must give an error that names it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/temporary_file.hpp"
#include "platform/windows/win32.hpp"
#include "scratch.hpp"

namespace {

using TemporaryFile = zel_test::Scratch;

std::size_t entries_in(const std::filesystem::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST_F(TemporaryFile, ReadsAndWritesAtOffsetsAndIsGoneWhenClosed) {
    {
        auto file = platform::open_unnamed_file(folder());
        ASSERT_TRUE(file) << file.error().message;
        const platform::NativeHandle fd = file->get();
        // Writing at 10 before 0 leaves bytes 4 to 9 unwritten; they must read as zeros, and the
        // length is 10 + 4 = 14.
        ASSERT_TRUE(platform::write_at(fd, "tail", 10));
        ASSERT_TRUE(platform::write_at(fd, "head", 0));
        char buffer[32] = {};
        auto n = platform::read_at(fd, buffer, sizeof buffer, 0);
        ASSERT_TRUE(n) << n.error().message;
        ASSERT_EQ(*n, 14u);
        EXPECT_EQ(std::string(buffer, 4), "head");
        EXPECT_EQ(std::string(buffer + 4, 6), std::string(6, '\0'));
        EXPECT_EQ(std::string(buffer + 10, 4), "tail");
        // Reading at the end, or far beyond it, is a success with 0 bytes, not an error.
        EXPECT_EQ(platform::read_at(fd, buffer, sizeof buffer, 14), 0u);
        EXPECT_EQ(platform::read_at(fd, buffer, sizeof buffer, 1000), 0u);
        ASSERT_TRUE(platform::seek_to(fd, 12));

        // While it is open, nothing else can open it: not even this process by its name.
        ASSERT_EQ(entries_in(folder()), 1u);
        const auto name = std::filesystem::directory_iterator(folder())->path();
        // All sharing is allowed here, so a refusal does not come from this call's own share mode.
        HANDLE other = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
        if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
    }
    // The inner block has ended, so file is already destroyed.
    EXPECT_EQ(entries_in(folder()), 0u);
}

TEST_F(TemporaryFile, MissingFolder) {
    auto file = platform::open_unnamed_file(folder() / L"không có");
    ASSERT_FALSE(file);
    EXPECT_NE(file.error().message.find("không có"), std::string::npos) << file.error().message;
}

}  // namespace
