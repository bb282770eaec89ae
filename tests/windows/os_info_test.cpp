/*
 * Checks the running system's description field by field and the shape of the user's locale tag,
 * against fixed expectations for 64-bit Windows.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/os_info.hpp"

namespace {

TEST(OsInfo, DescribesWindows) {
    auto info = platform::os_info();
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(info->family, "windows");
    EXPECT_EQ(info->type, "windows");
    EXPECT_EQ(info->platform, "windows");
    EXPECT_EQ(info->exe_extension, "exe");
    EXPECT_EQ(info->arch, "x86_64");
    // major.minor.build, as the system reports itself whatever the program's manifest
    // claims; the test prefix is set to Windows 10.
    std::smatch parts;
    // The whole string must match, so "10.0.19045" gives parts[1] = "10" and parts[3] = "19045",
    // while a fourth number fails. It is an ASSERT because std::stoi below throws on the empty
    // parts of a failed match.
    ASSERT_TRUE(std::regex_match(info->version, parts, std::regex(R"((\d+)\.(\d+)\.(\d+))"))) << info->version;
    EXPECT_GE(std::stoi(parts[1]), 10) << info->version;
    EXPECT_GT(std::stoi(parts[3]), 0) << info->version;
}

TEST(OsInfo, UserLocaleIsALanguageTag) {
    auto tag = platform::user_locale_tag();
    if (!tag) GTEST_SKIP() << "this session names no user interface language";
    // "vi-VN" and "en" pass; "vi_VN" does not.
    EXPECT_TRUE(std::regex_match(*tag, std::regex(R"([a-z]{2,3}(-[A-Za-z0-9]+)*)"))) << *tag;
}

}  // namespace
