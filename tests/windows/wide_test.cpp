#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/utf8_path.hpp"
#include "platform/windows/wide.hpp"

namespace {

using platform::windows::to_utf8;
using platform::windows::to_wide;

TEST(Wide, ConvertsStrictlyBothWays) {
    struct {
        std::string utf8;
        std::optional<std::wstring> wide;  // nullopt: refused
    } cases[] = {
        {"", L""},
        {"Tệp đã chuyển", L"Tệp đã chuyển"},
        {"🙂", L"\xD83D\xDE42"},  // outside the first plane: a surrogate pair
        {"\xC0\xAF", std::nullopt},          // overlong
        {"\xED\xA0\x80", std::nullopt},      // a surrogate written as UTF-8
        {"\xF4\x90\x80\x80", std::nullopt},  // past the last plane
        {"abc\xE1\xBB", std::nullopt},       // cut short
        {std::string("a\0b", 3), std::nullopt},  // no Windows call takes it
    };
    for (const auto& c : cases) {
        auto wide = to_wide(c.utf8);
        ASSERT_EQ(wide.has_value(), c.wide.has_value()) << c.utf8;
        if (!wide) continue;
        EXPECT_EQ(*wide, *c.wide);
        EXPECT_EQ(to_utf8(*wide), c.utf8);
    }
}

TEST(Wide, AnUnpairedSurrogateIsRefusedInTextButShownInAPath) {
    const std::wstring name = L"tệp\xD800.txt";
    EXPECT_FALSE(to_utf8(name));
    EXPECT_EQ(platform::path_to_utf8(std::filesystem::path(L"C:\\") / name), "C:\\tệp\xEF\xBF\xBD.txt");
}

}  // namespace
