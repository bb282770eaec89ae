#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/os_info.hpp"

namespace {

TEST(OsInfo, DescribesThisSystem) {
    auto info = platform::os_info();
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_EQ(info->family, "unix");
    EXPECT_EQ(info->type, "linux");
    EXPECT_EQ(info->platform, "linux");
    EXPECT_EQ(info->exe_extension, "");
    // The architecture is a single lower-case word such as x86_64 or aarch64.
    ASSERT_FALSE(info->arch.empty());
    EXPECT_EQ(info->arch.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << info->arch;
#if defined(__x86_64__)
    EXPECT_EQ(info->arch, "x86_64");
#elif defined(__aarch64__)
    EXPECT_EQ(info->arch, "aarch64");
#endif
    // A kernel release starts with its major and minor numbers: "6.1.0-18-amd64".
    ASSERT_FALSE(info->version.empty());
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(info->version[0]))) << info->version;
    EXPECT_NE(info->version.find('.'), std::string::npos) << info->version;
}

TEST(OsInfo, LocaleNamesBecomeLanguageTags) {
    struct {
        const char* posix;
        std::optional<std::string> tag;
    } cases[] = {
        {"vi_VN.UTF-8", "vi-VN"},
        {"en_US@euro", "en-US"},
        {"de_DE.ISO-8859-15@euro", "de-DE"},
        {"fr", "fr"},
        {"ast_ES.UTF-8", "ast-ES"},
        {"es_419.UTF-8", "es-419"},
        {"sr_RS@latin", "sr-Latn-RS"},
        {"uz_UZ.UTF-8@cyrillic", "uz-Cyrl-UZ"},
        {"EN_us", "en-US"},
        {"C", std::nullopt},
        {"C.UTF-8", std::nullopt},
        {"POSIX", std::nullopt},
        {"", std::nullopt},
        {"e", std::nullopt},
        {"english_USA", std::nullopt},
        {"en_U", std::nullopt},
        {"en_12", std::nullopt},
        {"en-US", std::nullopt},
        {"../../etc", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::locale_tag(c.posix), c.tag) << '"' << c.posix << '"';
}

// The environment is the process's; each case sets the three variables and puts them back.
class UserLocale : public testing::Test {
protected:
    static constexpr const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    void SetUp() override {
        for (int i = 0; i < 3; ++i)
            if (const char* v = std::getenv(names[i])) saved[i] = v;
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) set(names[i], saved[i] ? saved[i]->c_str() : nullptr);
    }
    static void set(const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    std::optional<std::string> saved[3];
};

TEST_F(UserLocale, FirstSetVariableDecides) {
    struct {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        std::optional<std::string> tag;
    } cases[] = {
        {"vi_VN.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", "vi-VN"},
        {nullptr, "en_GB.UTF-8", "de_DE.UTF-8", "en-GB"},
        {"", "", "de_DE.UTF-8", "de-DE"},
        {nullptr, nullptr, "C", std::nullopt},
        {"C", nullptr, "vi_VN.UTF-8", std::nullopt},
        {nullptr, nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        set("LC_ALL", c.lc_all);
        set("LC_MESSAGES", c.lc_messages);
        set("LANG", c.lang);
        EXPECT_EQ(platform::user_locale_tag(), c.tag)
            << (c.lc_all ? c.lc_all : "-") << ' ' << (c.lc_messages ? c.lc_messages : "-") << ' '
            << (c.lang ? c.lang : "-");
    }
}

}  // namespace
