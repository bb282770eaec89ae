/*
 * Checks the start-at-login entry against the real registry of the current user. The platform
 * functions set, query and remove the entry, while the tests read and write the two keys behind it
 * directly. The Run key holds the command line under the entry's id, and the StartupApproved key
 * holds the on/off switch; the entry counts as enabled when the command line matches and the
 * switch is not off. Each test has its own fixture and so its own random id, and TearDown clears
 * both keys.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/random_token.hpp"
#include "platform/autostart.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win32.hpp"

namespace {

constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* approved_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// What the registry holds for the value, read directly.
std::optional<std::wstring> registry_text(const wchar_t* key, const std::wstring& name, DWORD* type = nullptr) {
    wchar_t data[2048] = {};
    DWORD size = sizeof data, kind = 0;
    // The value is read whatever its type and with variables unexpanded, so the text is what was
    // stored. The size is in bytes, and any failure, a missing value included, gives nullopt.
    if (::RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &kind, data, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    if (type) *type = kind;
    return std::wstring(data);
}

class Autostart : public testing::Test {
protected:
    // An identifier of this run alone, so the test never touches a real entry.
    platform::AutostartEntry entry{
        .id = "com.kestrovane.connect.test-" + base::random_token().substr(0, 8),
        .name = "ZEL Connect",
        .executable = L"C:\\Program Files\\ZEL Connect (thử)\\zel-connect.exe",
        .args = {"--an"},
        .icon = {},
        .comments = {},
    };
    std::wstring name() const { return platform::windows::to_wide(entry.id).value(); }
    // Runs after a failed assertion too, so that test values do not pile up in the user's
    // registry. Results are ignored, as a test may have left nothing to remove.
    void TearDown() override {
        platform::disable_autostart(entry.id);
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, approved_key, name().c_str());
    }
};

TEST_F(Autostart, RunValueHoldsTheQuotedProgramAndItsArguments) {
    auto before = platform::autostart_enabled(entry);
    ASSERT_TRUE(before) << before.error().message;
    EXPECT_FALSE(*before);

    auto enabled = platform::enable_autostart(entry);
    ASSERT_TRUE(enabled) << enabled.error().message;
    DWORD type = 0;
    // The program path holds spaces and so is quoted; the plain argument is not.
    EXPECT_EQ(registry_text(run_key, name(), &type), L"\"C:\\Program Files\\ZEL Connect (thử)\\zel-connect.exe\" --an");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(platform::autostart_enabled(entry), true);
    ASSERT_TRUE(platform::enable_autostart(entry));  // again: the same single value
    EXPECT_EQ(platform::autostart_enabled(entry), true);

    ASSERT_TRUE(platform::disable_autostart(entry.id));
    EXPECT_EQ(registry_text(run_key, name()), std::nullopt);
    EXPECT_EQ(platform::autostart_enabled(entry), false);
    EXPECT_TRUE(platform::disable_autostart(entry.id));  // nothing there: fine
}

TEST_F(Autostart, OnlyThisCommandLineCounts) {
    ASSERT_TRUE(platform::enable_autostart(entry));
    struct {
        const char* what;
        std::vector<std::string> args;
        std::filesystem::path executable;
    } others[] = {
        {"no arguments", {}, entry.executable},
        {"another argument", {"--an", "x"}, entry.executable},
        {"another program", {"--an"}, L"C:\\Program Files\\Khác\\zel-connect.exe"},
    };
    for (const auto& other : others) {
        // The id stays the same, so the lookup meets the same registry value each time and only
        // the command line asked for differs.
        auto changed = entry;
        changed.args = other.args;
        changed.executable = other.executable;
        EXPECT_EQ(platform::autostart_enabled(changed), false) << other.what;
    }
    // A value another program wrote in the same place, with other quoting, is not ours.
    const std::wstring unquoted = L"C:\\Program Files\\ZEL Connect (thử)\\zel-connect.exe --an";
    // The size is in bytes and includes the closing null.
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, run_key, name().c_str(), REG_SZ, unquoted.c_str(),
                                static_cast<DWORD>((unquoted.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_EQ(platform::autostart_enabled(entry), false);
}

TEST_F(Autostart, SwitchedOffInTheSystemsSettingsUntilEnabledAgain) {
    ASSERT_TRUE(platform::enable_autostart(entry));
    // The start-up settings' record of a switched-off entry: 3, then the time it happened.
    const BYTE off[12] = {3, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x01};
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, approved_key, name().c_str(), REG_BINARY, off, sizeof off),
              ERROR_SUCCESS);
    // The Run value is still in place; the switch record alone turns the answer to false, and a
    // first byte of 2 turns it back.
    EXPECT_EQ(platform::autostart_enabled(entry), false);
    const BYTE on[12] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, approved_key, name().c_str(), REG_BINARY, on, sizeof on),
              ERROR_SUCCESS);
    EXPECT_EQ(platform::autostart_enabled(entry), true);
    // Switched off once more, so that enabling has something to undo.
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, approved_key, name().c_str(), REG_BINARY, off, sizeof off),
              ERROR_SUCCESS);
    // Turning it on from the application undoes the switch.
    ASSERT_TRUE(platform::enable_autostart(entry));
    EXPECT_EQ(platform::autostart_enabled(entry), true);
}

TEST_F(Autostart, RefusesWhatCannotBeAnEntry) {
    auto relative = entry;
    relative.executable = L"zel-connect.exe";
    EXPECT_FALSE(platform::enable_autostart(relative));
    auto bad_id = entry;
    bad_id.id = "a\\b";
    EXPECT_FALSE(platform::enable_autostart(bad_id));
    EXPECT_FALSE(platform::disable_autostart(""));
    auto bad_argument = entry;
    // The byte 0xff is not valid UTF-8, so the argument has no wide form.
    bad_argument.args = {std::string("\xff")};
    EXPECT_FALSE(platform::enable_autostart(bad_argument));
    // The relative path and the bad argument came with the normal id, so this shows that their
    // refusal left nothing behind.
    EXPECT_EQ(registry_text(run_key, name()), std::nullopt);
}

}  // namespace
