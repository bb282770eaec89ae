// The helper manager's rules that are Linux's own: where Node.js is looked for, the PATH a
// Node.js child gets, and where the pairing key is read from. The Windows rules are in
// unit/windows_path_rules_test.cpp, those of every system in helper_supervision_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "helper/helper_state.hpp"
#include "helper/node.hpp"
#include "helper/pair_key.hpp"
#include "helper/probe.hpp"
#include "helper/spawn.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;

class TempFolder : public testing::Test {
protected:
    void SetUp() override {
        root = test_support::fresh_test_folder("zel-helper-rules-");
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const fs::path& path, std::string_view bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    fs::path root;
};

// --- child_path_list -------------------------------------------------------------------

TEST(ChildPathList, JoinsNodeFolderHelperToolsOwnPathAndCommonFolders) {
    struct {
        const char* name;
        std::optional<fs::path> data_dir;
        std::optional<std::string> path_variable;
        fs::path node;
        std::string expected;
    } cases[] = {
        {"all parts", "/d", "/usr/bin:/bin", "/opt/node/bin/node",
         "/opt/node/bin:/d/helper/node_modules/ffmpeg-static:/usr/bin:/bin:/opt/homebrew/bin:/usr/local/bin"},
        {"PATH unset", "/d", std::nullopt, "/opt/node/bin/node",
         "/opt/node/bin:/d/helper/node_modules/ffmpeg-static:/opt/homebrew/bin:/usr/local/bin"},
        {"no data folder", std::nullopt, "/bin", "/usr/bin/node", "/usr/bin:/bin:/opt/homebrew/bin:/usr/local/bin"},
        {"empty PATH entries stay", "/d", "/a::/b", "/n/node",
         "/n:/d/helper/node_modules/ffmpeg-static:/a::/b:/opt/homebrew/bin:/usr/local/bin"},
        {"node without a folder", std::nullopt, std::nullopt, "node", "/opt/homebrew/bin:/usr/local/bin"},
        {"a double quote in PATH", "/d", "/a:/b\"c", "/n/node", ""},
        {"a double quote in the node folder", "/d", "/a", "/x\"y/node", ""},
        {"a colon in the node folder", "/d", "/a", "/x:y/node", ""},
        {"a colon in the data folder", "/d:e", "/a", "/n/node", ""},
        {"spaces are fine", "/my data", "/a b", "/n m/node",
         "/n m:/my data/helper/node_modules/ffmpeg-static:/a b:/opt/homebrew/bin:/usr/local/bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zel::HelperPaths paths{.data_dir = c.data_dir, .path_variable = c.path_variable};
        EXPECT_EQ(zel::child_path_list(c.node, paths), c.expected);
    }
}

// --- find_node ------------------------------------------------------------------------

class FindNode : public TempFolder {};

TEST_F(FindNode, TakesTheFirstCandidateThatExists) {
    const fs::path bundled_bin = "res/resources/node/bin/node", bundled = "res/resources/node/node",
                   on_path_1 = "p1/node", on_path_2 = "p2/node", common_1 = "c1/node", common_2 = "c2/node";
    struct {
        const char* name;
        std::vector<fs::path> present;
        std::optional<fs::path> expected;
    } cases[] = {
        {"everything present", {bundled_bin, bundled, on_path_1, on_path_2, common_1, common_2}, bundled_bin},
        {"bundled without bin", {bundled, on_path_1, common_1}, bundled},
        {"PATH in its order", {on_path_2, on_path_1, common_1}, on_path_1},
        {"second PATH folder", {on_path_2, common_1}, on_path_2},
        {"common folders last", {common_2, common_1}, common_1},
        {"only the last common folder", {common_2}, common_2},
        {"nothing anywhere", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(root / "p1");  // PATH folders exist; only their node varies
        for (const auto& file : c.present) write(root / file, "#!/bin/false\n");
        zel::HelperPaths paths{
            .resource_dir = root / "res",
            .path_variable = (root / "p1").string() + ":" + (root / "p2").string(),
            .common_node_folders = {root / "c1", root / "c2"},
        };
        auto found = zel::find_node(paths);
        if (c.expected)
            EXPECT_EQ(found, root / *c.expected);
        else
            EXPECT_EQ(found, std::nullopt);
    }
}

TEST_F(FindNode, CandidatesAreInTheirFixedOrder) {
    zel::HelperPaths paths{.resource_dir = "/r", .path_variable = "/a:/b"};
    std::vector<fs::path> expected{"/r/resources/node/bin/node", "/r/resources/node/node", "/a/node", "/b/node",
                                   "/opt/homebrew/bin/node",     "/usr/local/bin/node",    "/usr/bin/node"};
    EXPECT_EQ(zel::node_candidates(paths), expected);
    // No resource folder, PATH unset: only the common folders remain.
    zel::HelperPaths bare;
    EXPECT_EQ(zel::node_candidates(bare),
              (std::vector<fs::path>{"/opt/homebrew/bin/node", "/usr/local/bin/node", "/usr/bin/node"}));
}

TEST_F(FindNode, DanglingLinkDoesNotCountAndRelativeFindIsMadeAbsolute) {
    fs::create_directories(root / "p1");
    fs::create_symlink(root / "missing", root / "p1" / "node");
    write(root / "here" / "node", "");
    auto saved = fs::current_path();
    fs::current_path(root / "here");
    // An empty PATH entry names the current folder.
    zel::HelperPaths paths{.path_variable = (root / "p1").string() + ":", .common_node_folders = {}};
    auto found = zel::find_node(paths);
    fs::current_path(saved);
    EXPECT_EQ(found, root / "here" / "node");
}

// --- pairing key -----------------------------------------------------------------------

class PairKey : public TempFolder {
protected:
    zel::EnvironmentLookup lookup(std::map<std::string, std::string> vars) {
        return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
            auto it = vars.find(std::string(name));
            if (it == vars.end()) return std::nullopt;
            return it->second;
        };
    }
    static inline const std::string key64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
};

TEST_F(PairKey, DataFolderComesFromTheEnvironmentTheConfigOrTheHomeFolder) {
    const std::string home = (root / "home").string();
    const std::string appdata = (root / "appdata").string();
    const std::string xdg = (root / "xdg").string();
    struct {
        const char* name;
        std::map<std::string, std::string> env;
        fs::path config_file;  // relative to root; empty: none written
        std::string config;
        fs::path expected;
    } cases[] = {
        {"no config: home fallback", {{"HOME", home}}, {}, "", root / "home" / "ZEL Studio"},
        {"XDG config with absolute dataDir",
         {{"HOME", home}, {"XDG_CONFIG_HOME", xdg}},
         "xdg/ZEL Studio/config.json",
         R"({"dataDir":"/srv/studio"})",
         "/srv/studio"},
        {"default ~/.config", {{"HOME", home}}, "home/.config/ZEL Studio/config.json", R"({"dataDir":"/d"})", "/d"},
        {"relative XDG_CONFIG_HOME is ignored",
         {{"HOME", home}, {"XDG_CONFIG_HOME", "xdg"}},
         "home/.config/ZEL Studio/config.json",
         R"({"dataDir":"/d"})",
         "/d"},
        {"APPDATA wins over XDG",
         {{"HOME", home}, {"APPDATA", appdata}, {"XDG_CONFIG_HOME", xdg}},
         "appdata/ZEL Studio/config.json",
         R"({"dataDir":"/from-appdata"})",
         "/from-appdata"},
        {"dataDir with Unicode blanks around it",
         {{"HOME", home}},
         "home/.config/ZEL Studio/config.json",
         "{\"dataDir\":\" \\u00a0\\t/data dir\\u3000\\n\\u2028\"}",
         "/data dir"},
        {"relative dataDir", {{"HOME", home}}, "home/.config/ZEL Studio/config.json", R"({"dataDir":"data"})",
         root / "home" / "ZEL Studio"},
        {"Windows dataDir is not absolute here",
         {{"HOME", home}},
         "home/.config/ZEL Studio/config.json",
         R"({"dataDir":"D:\\Data"})",
         root / "home" / "ZEL Studio"},
        {"numeric dataDir", {{"HOME", home}}, "home/.config/ZEL Studio/config.json", R"({"dataDir":42})",
         root / "home" / "ZEL Studio"},
        {"blank dataDir", {{"HOME", home}}, "home/.config/ZEL Studio/config.json", R"({"dataDir":"  "})",
         root / "home" / "ZEL Studio"},
        {"config not an object", {{"HOME", home}}, "home/.config/ZEL Studio/config.json", R"(["/d"])",
         root / "home" / "ZEL Studio"},
        {"config not JSON", {{"HOME", home}}, "home/.config/ZEL Studio/config.json", "dataDir=/d",
         root / "home" / "ZEL Studio"},
        {"ZEL_STUDIO_CONFIG names the file",
         {{"HOME", home}, {"ZEL_STUDIO_CONFIG", (root / "elsewhere.json").string()}},
         "elsewhere.json",
         R"({"dataDir":"/chosen"})",
         "/chosen"},
        {"ZEL_STUDIO_DATA is taken unchecked, config unread",
         {{"HOME", home}, {"ZEL_STUDIO_DATA", "relative/data"}},
         "home/.config/ZEL Studio/config.json",
         R"({"dataDir":"/ignored"})",
         "relative/data"},
        {"USERPROFILE when HOME is unset", {{"USERPROFILE", (root / "profile").string()}}, {}, "",
         root / "profile" / "ZEL Studio"},
        {"HOME and USERPROFILE unset", {}, {}, "", "ZEL Studio"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(root);
        if (!c.config_file.empty()) write(root / c.config_file, c.config);
        EXPECT_EQ(zel::studio_data_dir(lookup(c.env)), c.expected);
    }
}

TEST_F(PairKey, OnlySixtyFourHexDigitsAreAKey) {
    std::string upper = key64;
    for (auto& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    std::string non_hex = key64;
    non_hex[40] = 'g';
    std::string non_ascii_digit = key64.substr(0, 62) + "\xd9\xa1";  // ARABIC-INDIC DIGIT ONE, 2 bytes
    struct {
        const char* name;
        std::string settings;
        std::optional<std::string> expected;
    } cases[] = {
        {"64 lower-case digits", R"({"pairKey":")" + key64 + R"("})", key64},
        {"upper case is returned as written", R"({"pairKey":")" + upper + R"("})", upper},
        {"63 characters", R"({"pairKey":")" + key64.substr(1) + R"("})", std::nullopt},
        {"65 characters", R"({"pairKey":")" + key64 + R"(0"})", std::nullopt},
        {"one non-hex character", R"({"pairKey":")" + non_hex + R"("})", std::nullopt},
        {"non-ASCII digit", R"({"pairKey":")" + non_ascii_digit + R"("})", std::nullopt},
        {"blank around the key", R"({"pairKey":" )" + key64 + R"("})", std::nullopt},
        {"not a string", R"({"pairKey":12})", std::nullopt},
        {"missing", R"({"other":")" + key64 + R"("})", std::nullopt},
        {"not an object", R"([")" + key64 + R"("])", std::nullopt},
        {"not JSON", key64, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(root / "studio" / "settings.json", c.settings);
        EXPECT_EQ(zel::read_pair_key(lookup({{"ZEL_STUDIO_DATA", (root / "studio").string()}})), c.expected);
    }
    fs::remove_all(root / "studio");
    EXPECT_EQ(zel::read_pair_key(lookup({{"ZEL_STUDIO_DATA", (root / "studio").string()}})), std::nullopt);
}

TEST_F(PairKey, WithoutHomeFolderTheKeyIsReadBelowTheWorkingFolder) {
    write(root / "ZEL Studio" / "settings.json", R"({"pairKey":")" + key64 + R"("})");
    auto saved = fs::current_path();
    fs::current_path(root);
    auto key = zel::read_pair_key(lookup({}));
    auto legacy = zel::legacy_helper_entry(lookup({}));
    fs::current_path(saved);
    EXPECT_EQ(key, key64);
    EXPECT_EQ(legacy, fs::path(".zel-helper/helper/index.mjs"));
}

}  // namespace
