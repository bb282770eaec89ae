/*
 * Checks desktop autostart entries at two levels. The DesktopEntry tests call the text functions
 * directly and touch no files: quoting of one argument, escaping of a whole value, and the refusal
 * of text that is not UTF-8. The Autostart tests go through the platform calls that enable,
 * disable and query an entry, and look at the resulting file in a folder made for each test. That
 * works because XDG_CONFIG_HOME is pointed at the folder before the first call and put back before
 * the folder is removed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/autostart.hpp"
#include "platform/files.hpp"
#include "platform/linux/desktop_entry.hpp"
#include "base/utf8.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
namespace de = platform::desktop_entry;

// An argument is quoted if it is empty, as it would otherwise vanish from the command line, or if
// it holds a space or another reserved character. Inside the quotes a double quote, backtick,
// dollar sign or backslash also gets a backslash. A percent sign is doubled with or without
// quotes, since a single one starts a field code, but does not itself call for quotes: /opt/100%
// becomes /opt/100%%.
TEST(DesktopEntry, ExecArgumentsAreQuotedWhenTheyMustBe) {
    struct {
        const char* argument;
        const char* quoted;  // Exec-level form, before key-file escaping
    } cases[] = {
        {"/usr/bin/zel-connect", "/usr/bin/zel-connect"},
        {"--an", "--an"},
        {"", "\"\""},
        {"/opt/My App/zel", "\"/opt/My App/zel\""},
        {"/opt/say \"hi\"/zel", "\"/opt/say \\\"hi\\\"/zel\""},
        {"/opt/back\\slash", "\"/opt/back\\\\slash\""},
        {"/opt/$HOME/zel", "\"/opt/\\$HOME/zel\""},
        {"/opt/`id`/zel", "\"/opt/\\`id\\`/zel\""},
        {"/opt/it's", "\"/opt/it's\""},
        {"/opt/a;b|c&d", "\"/opt/a;b|c&d\""},
        {"/opt/~x/(y)*?#<>", "\"/opt/~x/(y)*?#<>\""},
        {"/opt/100%", "/opt/100%%"},
        {"/opt/100% sure", "\"/opt/100%% sure\""},
        {"/opt/tab\there", "\"/opt/tab\there\""},
        {"/opt/ünïcode", "/opt/ünïcode"},
    };
    for (const auto& c : cases) EXPECT_EQ(de::quote_argument(c.argument), c.quoted) << c.argument;
}

// Arguments are quoted one by one, joined with a space, and the result is escaped as a string. A
// line break therefore ends up as a backslash and an n, and the value stays on one line of the
// file.
TEST(DesktopEntry, ExecValuesAreEscapedAsStrings) {
    struct {
        std::vector<std::string> command;
        const char* value;  // as the file holds it
    } cases[] = {
        {{"/usr/bin/zel-connect", "--an"}, "/usr/bin/zel-connect --an"},
        {{"/opt/My App/zel", "--an"}, "\"/opt/My App/zel\" --an"},
        // A literal backslash in a quoted argument takes four in the file, a dollar
        // sign two backslashes: one layer for the command line, one for the string.
        {{"/opt/back\\slash/zel"}, "\"/opt/back\\\\\\\\slash/zel\""},
        {{"/opt/$x/zel"}, "\"/opt/\\\\$x/zel\""},
        {{"/opt/a\"b/zel"}, "\"/opt/a\\\\\"b/zel\""},
        {{"/opt/line\nbreak/zel"}, "\"/opt/line\\nbreak/zel\""},
    };
    for (const auto& c : cases) EXPECT_EQ(de::exec_value(c.command), c.value) << c.command[0];
    // A leading space is written as \s because readers of key files drop plain spaces after the
    // equals sign.
    EXPECT_EQ(de::escape_string(" ZEL\tConnect"), "\\sZEL\\tConnect");
}

// Malformed byte sequences must be refused, while text outside ASCII passes. PrintToString keeps a
// failure message readable when the text itself is not.
TEST(DesktopEntry, OnlyUtf8TextIsWritten) {
    struct {
        std::string text;
        bool utf8;
    } cases[] = {
        {"plain", true},       {"Tiếng Việt", true},     {"\xF0\x9F\x98\x80", true},
        {"\xFF", false},       {"\xC0\xAF", false},      {"\xED\xA0\x80", false},
        {"\xE2\x82", false},   {"\xF4\x90\x80\x80", false},
    };
    for (const auto& c : cases) EXPECT_EQ(base::is_utf8(c.text), c.utf8) << testing::PrintToString(c.text);
    // One bad byte in the path makes the whole entry fail; no text with the byte dropped or
    // replaced comes back.
    auto text = de::autostart_text({.id = "a.b", .name = "x", .executable = "/opt/\xFF/zel"});
    EXPECT_FALSE(text.has_value());
}

// Each test gets a configuration folder of its own through XDG_CONFIG_HOME.
class Autostart : public testing::Test {
protected:
    // The folder comes first because the variable takes its path. The ScopedEnv sits in an
    // optional so that it can start here and end in TearDown.
    void SetUp() override {
        root = test_support::fresh_test_folder("zel-autostart-");
        config_home.emplace("XDG_CONFIG_HOME", root.string());
    }
    void TearDown() override {
        config_home.reset();
        fs::remove_all(root);
    }
    // The marker text keeps an absent file apart from an empty one in a failed comparison.
    std::string content() { return platform::read_file(file()).value_or("<missing>"); }
    // Spells out the expected location by hand instead of asking the code under test. The file
    // name is the id of `entry` plus ".desktop", so the two must be changed together.
    fs::path file() const { return root / "autostart" / "com.example.app.desktop"; }

    fs::path root;
    std::optional<test_support::ScopedEnv> config_home;
    // The space in the path makes every test that writes this entry depend on quoting. The empty
    // locale stands for the plain Comment key, and "vi" becomes Comment[vi]. Each test has its own
    // fixture object, so a changed entry does not reach the next test.
    platform::AutostartEntry entry{.id = "com.example.app",
                                   .name = "Example App",
                                   .executable = "/opt/Example App/bin/example",
                                   .args = {"--an"},
                                   .icon = "com.example.app",
                                   .comments = {{"", "An example"}, {"vi", "Ví dụ"}}};
};

TEST_F(Autostart, EnableWritesTheEntryAndDisableRemovesIt) {
    EXPECT_EQ(platform::autostart_enabled(entry), false);
    ASSERT_TRUE(platform::enable_autostart(entry).has_value());
    // The whole file is compared, so a new key or a changed order has to be reflected here.
    EXPECT_EQ(content(),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.4\n"
              "Name=Example App\n"
              "Comment=An example\n"
              "Comment[vi]=Ví dụ\n"
              "Icon=com.example.app\n"
              "Exec=\"/opt/Example App/bin/example\" --an\n"
              "Terminal=false\n"
              "NoDisplay=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(platform::autostart_enabled(entry), true);
    // Enabling again replaces the entry; no temporary file is left beside it.
    ASSERT_TRUE(platform::enable_autostart(entry).has_value());
    // Counts everything in the folder, so a leftover under whatever name would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "autostart"), fs::directory_iterator()), 1);

    ASSERT_TRUE(platform::disable_autostart(entry.id).has_value());
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(platform::autostart_enabled(entry), false);
    EXPECT_TRUE(platform::disable_autostart(entry.id).has_value()) << "an absent entry is disabled already";
}

// An entry counts when its [Desktop Entry] group runs this path with these arguments and neither
// Hidden=true nor X-GNOME-Autostart-enabled=false switches it off. Spaces around the equals sign
// do not matter, and a missing X-GNOME key does not disable the entry.
TEST_F(Autostart, OnlyAnEntryThatStartsThisProgramCounts) {
    struct {
        const char* name;
        const char* text;
        bool enabled;
    } cases[] = {
        {"ours", "[Desktop Entry]\nType=Application\nExec=\"/opt/Example App/bin/example\" --an\n", true},
        {"spaces around =", "[Desktop Entry]\nType = Application\nExec = \"/opt/Example App/bin/example\" --an\n", true},
        {"switched off", "[Desktop Entry]\nType=Application\nExec=\"/opt/Example App/bin/example\" --an\n"
                         "X-GNOME-Autostart-enabled=false\n", false},
        {"hidden", "[Desktop Entry]\nType=Application\nExec=\"/opt/Example App/bin/example\" --an\nHidden=true\n", false},
        {"other program", "[Desktop Entry]\nType=Application\nExec=/usr/bin/other --an\n", false},
        {"no --an", "[Desktop Entry]\nType=Application\nExec=\"/opt/Example App/bin/example\"\n", false},
        {"other group", "[Other]\nType=Application\nExec=\"/opt/Example App/bin/example\" --an\n", false},
        {"empty", "", false},
    };
    // These files are written by hand, without the enable call, so the test has to make the folder
    // itself.
    fs::create_directories(file().parent_path());
    for (const auto& c : cases) {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the next line reads it. Truncating keeps a longer earlier case from leaving its
        // tail behind.
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_EQ(platform::autostart_enabled(entry), c.enabled) << c.name;
    }
}

// The desktop's own checker, as Debian 12 ships it, must accept every entry we write.
TEST_F(Autostart, EntriesPassTheDesktopValidator) {
    // All cases share one id because file() knows only that name; each overwrites the file of the
    // case before it.
    struct {
        const char* name;
        platform::AutostartEntry entry;
    } cases[] = {
        {"as the application writes it", entry},
        {"no icon, no comment", {.id = "com.example.app", .name = "Example", .executable = "/usr/bin/example"}},
        {"reserved characters in the path",
         {.id = "com.example.app",
          .name = " Leading space",
          .executable = "/opt/a \"b\" $c `d` \\e 100%/f;g",
          .args = {"--an"},
          .comments = {{"", "tab\there"}}}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::enable_autostart(c.entry).has_value()) << c.name;
        // popen reads standard output only, so error output is folded into it and can appear in
        // the failure message.
        const std::string command = "desktop-file-validate '" + file().string() + "' 2>&1";
        std::string output;
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        // The output has been read to its end by now. Closing earlier could cut the validator off
        // while it is still writing and change its status.
        const int status = ::pclose(pipe);
        EXPECT_EQ(status, 0) << c.name << " (is desktop-file-validate installed?): " << output;
        // Checked apart from the status, so that a hint or warning fails the test even when the
        // validator exits with zero.
        EXPECT_EQ(output, "") << c.name << "\n" << content();
    }
}

// The locale is written between the brackets of Comment[...], where a closing bracket would end
// the key early. A line break would do more: "vi\nExec=/bin/evil" would put an Exec line of its
// own into the entry.
TEST_F(Autostart, CommentLocaleCannotEndTheKey) {
    for (const char* locale : {"vi]=x", "vi\nExec=/bin/evil", "v i"}) {
        auto bad = entry;
        bad.comments = {{locale, "text"}};
        EXPECT_FALSE(platform::enable_autostart(bad).has_value()) << locale;
    }
    // A refusal must come before anything is written, so not even a partial entry may exist.
    EXPECT_FALSE(fs::exists(file()));
}

// The id becomes a file name, so it may not be empty, hold a slash or start with a dot. Disabling
// is held to the same rule because it removes the file that the id names.
TEST_F(Autostart, IdentifierCannotNameAnotherFolder) {
    for (const char* id : {"", "../evil", "a/b", ".hidden"}) {
        auto bad = entry;
        bad.id = id;
        EXPECT_FALSE(platform::enable_autostart(bad).has_value()) << id;
        EXPECT_FALSE(platform::disable_autostart(id).has_value()) << id;
    }
    // Seen from the autostart folder, "../evil" with ".desktop" added would land here, one level
    // up.
    EXPECT_FALSE(fs::exists(root / "evil.desktop"));
}

}  // namespace
