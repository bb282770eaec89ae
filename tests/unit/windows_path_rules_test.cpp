// The helper's Windows rules (helper/path_rules_windows.cpp), built into a test program of
// their own so that they run on Linux too: they are pure string rules, apart from the
// Startup folder, which comes from APPDATA.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "helper/path_rules.hpp"
#include "support/environment.hpp"

namespace {

using Entries = std::vector<std::string>;

TEST(WindowsPathRules, SplitsAtSemicolonsOutsideQuotes) {
    struct {
        const char* value;
        Entries expected;
    } cases[] = {
        {"C:\\Windows;C:\\node", {"C:\\Windows", "C:\\node"}},
        {"C:\\a;;C:\\b;", {"C:\\a", "", "C:\\b", ""}},  // empty entries stay
        {"", {""}},
        {"\"C:\\x;y\";C:\\z", {"C:\\x;y", "C:\\z"}},  // a quoted ';' is part of the entry
        {"C:\\Program \"Files;\"\\n;D:", {"C:\\Program Files;\\n", "D:"}},  // quotes anywhere in an entry
        {"\"C:\\open;end", {"C:\\open;end"}},  // an unclosed quote runs to the end
        {"a:b;c", {"a:b", "c"}},  // ':' belongs to drive letters here
    };
    for (const auto& c : cases) EXPECT_EQ(zel::split_path_variable(c.value), c.expected) << c.value;
}

TEST(WindowsPathRules, JoinsWithSemicolonsQuotingEntriesThatHoldOne) {
    struct {
        Entries entries;
        std::optional<std::string> expected;
    } cases[] = {
        {{"C:\\node", "C:\\Users\\An\\helper\\node_modules\\ffmpeg-static", "/opt/homebrew/bin"},
         "C:\\node;C:\\Users\\An\\helper\\node_modules\\ffmpeg-static;/opt/homebrew/bin"},
        {{"C:\\a;b", "C:\\c"}, "\"C:\\a;b\";C:\\c"},
        {{"C:\\a", "", "C:\\b"}, "C:\\a;;C:\\b"},
        {{"C:\\Thư mục", "D:"}, "C:\\Thư mục;D:"},
        {{"C:\\a", "C:\\b\"c"}, std::nullopt},  // a double quote cannot be written
        {{"C:\\x\"y;z"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(zel::join_path_list(c.entries), c.expected);
    // What is joined splits back into the same entries.
    Entries entries{"C:\\a;b", "", "C:\\c d", "e;"};
    EXPECT_EQ(zel::split_path_variable(*zel::join_path_list(entries)), entries);
}

TEST(WindowsPathRules, NodeProgramAndLegacyHelperNames) {
    EXPECT_EQ(zel::node_program_name, "node.exe");
    for (const char* name : {"node.exe", "NODE.EXE", "Node.Exe"}) EXPECT_TRUE(zel::is_node_file_name(name)) << name;
    for (const char* name : {"node", "nodejs.exe", "node.exe.bak", "xnode.exe", "powershell.exe", ""})
        EXPECT_FALSE(zel::is_node_file_name(name)) << name;
    EXPECT_EQ(zel::legacy_autostart_name, "ZEL Helper.vbs");
    EXPECT_EQ(zel::retired_autostart_name, "ZEL Helper.vbs.da-chuyen");
    auto folders = zel::common_node_folders();
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_EQ(folders.back(), "C:\\Program Files\\nodejs");
}

TEST(WindowsPathRules, StudioDataFolderMustBeAbsoluteByWindowsRules) {
    struct {
        const char* text;
        bool absolute;
    } cases[] = {
        {"D:\\Data", true},
        {"d:/Data", true},
        {"\\\\server\\share\\studio", true},  // UNC
        {"\\\\?\\C:\\Data", true},            // verbatim
        {"\\\\.\\pipe", true},                  // device
        {"C:Data", false},  // relative to drive C's current folder
        {"\\Data", false},  // relative to the current drive
        {"/srv/studio", false},
        {"data", false},
        {"", false},
        {"1:\\x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(zel::is_absolute_path_text(c.text), c.absolute) << c.text;
    auto no_variables = [](std::string_view) { return std::optional<std::string>("/ignored"); };
    EXPECT_EQ(zel::studio_config_base(no_variables, "/home"), std::filesystem::path("/home/AppData/Roaming"));
}

TEST(WindowsPathRules, StartupFolderComesFromAppData) {
    const auto kept = test_support::environment_variable("APPDATA");
    test_support::set_environment_variable("APPDATA", std::nullopt);
    EXPECT_EQ(zel::user_autostart_dir(), std::nullopt);
    test_support::set_environment_variable("APPDATA", "/roaming");
    EXPECT_EQ(zel::user_autostart_dir(),
              std::filesystem::path("/roaming/Microsoft/Windows/Start Menu/Programs/Startup"));
    test_support::set_environment_variable("APPDATA", kept);
}

}  // namespace
