#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/files.hpp"
#include "shell/facilities/dialog.hpp"
#include "shell/facilities/file_system.hpp"
#include "support/symbolic_link.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;

class FileScope : public testing::Test {
protected:
    void SetUp() override {
        root = test_support::fresh_test_folder("zel-fs-");
        fs::create_directories(root / "docs" / "sub");
        fs::create_directories(root / "elsewhere");
    }
    void TearDown() override {
        fs::remove_all(root);
        TearDownLinks();
    }
    void write(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    std::string read(const fs::path& path) { return platform::read_file(path).value_or("<missing>"); }
    // Makes a symbolic link, or notes that this system makes none: the cases with links
    // are then left out, and the test says so once its other cases have run.
    bool link(const fs::path& target, const fs::path& link) {
        if (test_support::make_symbolic_link(target, link)) return true;
        links_missing = true;
        return false;
    }
    void TearDownLinks() {
        if (links_missing) GTEST_SKIP() << "the cases with symbolic links: this system made none for the test";
    }

    fs::path root;
    shell::FileSystem files;
    bool links_missing = false;
};

TEST_F(FileScope, OnlyTheChosenFileIsWritable) {
    const fs::path chosen = root / "docs" / "report.txt";
    files.allow(chosen);
    const bool linked = link(root / "elsewhere" / "target.txt", root / "docs" / "link.txt");
    files.allow(root / "docs" / "link.txt");
    files.allow(root / "gone" / "missing.txt");
    const std::string r = root.string();
    struct {
        std::string requested;
        bool allowed;
        bool needs_link = false;
    } cases[] = {
        {r + "/docs/report.txt", true},
        {r + "//docs/./report.txt", true},
        {r + "/docs/sub/../report.txt", true},
        {r + "/docs/other.txt", false},                  // a sibling
        {r + "/docs/report.txt.bak", false},
        {r + "/docs/report.txt/../secret.txt", false},  // ".." out of the chosen name
        {r + "/docs/../elsewhere/report.txt", false},
        {r + "/docs/report.txt/", false},
        {r + "/docs", false},
        {r + "/docs/link.txt", false, true},             // a symbolic link at the last component
        {r + "/gone/missing.txt", false},                // its folder does not exist
        {"docs/report.txt", false},                      // not absolute
        {"", false},
        {r + "/docs/report.txt" + std::string(1, '\0') + "x", false},
    };
    for (const auto& c : cases) {
        if (c.needs_link && !linked) continue;
        auto path = files.writable(c.requested);
        EXPECT_EQ(path.has_value(), c.allowed) << testing::PrintToString(c.requested)
                                               << (path ? "" : ": " + path.error().message);
        if (path && c.allowed) {
            EXPECT_EQ(*path, chosen);
        }
    }
}

TEST_F(FileScope, OverwriteReplacesContentAndNeverFollowsALink) {
    const fs::path file = root / "docs" / "report.txt";
    ASSERT_TRUE(platform::overwrite_file(file, "first, longer content").has_value());
    EXPECT_EQ(read(file), "first, longer content");
    ASSERT_TRUE(platform::overwrite_file(file, std::string("a\0b", 3)).has_value());
    EXPECT_EQ(read(file), std::string("a\0b", 3));
    ASSERT_TRUE(platform::overwrite_file(file, "").has_value());
    EXPECT_EQ(read(file), "");
    // The new content replaces the file whole (that the file's mode stays is Linux's:
    // file_system_linux_test.cpp).
    ASSERT_TRUE(platform::overwrite_file(file, "again").has_value());
    EXPECT_EQ(read(file), "again");
    for (const auto& entry : fs::directory_iterator(root / "docs")) {
        EXPECT_TRUE(entry.path().filename() == "report.txt" || entry.path().filename() == "sub")
            << "left behind: " << entry.path();
    }

    const fs::path target = root / "elsewhere" / "target.txt";
    write(target, "keep");
    if (link(target, root / "docs" / "link.txt")) {
        EXPECT_FALSE(platform::overwrite_file(root / "docs" / "link.txt", "changed").has_value());
        EXPECT_EQ(read(target), "keep");
    }
    // A link to nowhere must not create its target either.
    if (link(root / "elsewhere" / "new.txt", root / "docs" / "dangling.txt")) {
        EXPECT_FALSE(platform::overwrite_file(root / "docs" / "dangling.txt", "x").has_value());
        EXPECT_FALSE(fs::exists(root / "elsewhere" / "new.txt"));
    }

    // Only regular files: a folder is refused (a pipe without a reader too, on Linux:
    // file_system_linux_test.cpp).
    EXPECT_FALSE(platform::overwrite_file(root / "docs" / "sub", "x").has_value());
}

// The chosen file's folders may be changed by someone else between the choice and the
// write: a folder on the way swapped for a symbolic link, or the chosen name made a hard
// link of a file elsewhere. Either would send the bytes to a file nobody chose.
TEST_F(FileScope, AWriteStaysInTheChosenFolderAndNeverReachesAnotherFile) {
    const fs::path chosen = root / "docs" / "report.txt";
    const fs::path outside = root / "elsewhere" / "report.txt";
    const fs::path deep = root / "docs" / "sub" / "deep.txt";
    struct Case {
        std::string name;
        fs::path path;
        std::function<bool()> after_choice;  // false: this system cannot set the case up
        std::string refusal;                 // empty: the write succeeds
    };
    const Case cases[] = {
        {"a new file in the chosen folder", chosen, [] { return true; }, ""},
        {"an existing file with one link", chosen,
         [&] {
             write(chosen, "old");
             return true;
         },
         ""},
        {"the folder swapped for a link to another folder", chosen,
         [&] {
             fs::rename(root / "docs", root / "docs-moved");
             return link(root / "elsewhere", root / "docs");
         },
         "refusing to write " + chosen.string() + ": a folder on its way is a symbolic link"},
        {"a folder further up swapped for a link", deep,
         [&] {
             fs::create_directories(root / "elsewhere" / "sub");
             fs::rename(root / "docs", root / "docs-moved");
             return link(root / "elsewhere", root / "docs");
         },
         "refusing to write " + deep.string() + ": a folder on its way is a symbolic link"},
        {"the chosen name hard-linked to a file elsewhere", chosen,
         [&] {
             write(outside, "keep");
             fs::create_hard_link(outside, chosen);
             return true;
         },
         "refusing to write " + chosen.string() + ": it has other hard links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(root / "docs" / "sub");
        fs::create_directories(root / "elsewhere");
        shell::FileSystem scope;
        scope.allow(c.path);
        auto path = scope.writable(c.path.string());
        ASSERT_TRUE(path.has_value()) << path.error().message;
        if (!c.after_choice()) continue;
        auto written = platform::overwrite_file(*path, "new content");
        if (c.refusal.empty()) {
            ASSERT_TRUE(written.has_value()) << written.error().message;
            EXPECT_EQ(read(c.path), "new content");
            continue;
        }
        if (written) {
            ADD_FAILURE() << "written, expected: " << c.refusal;
        } else {
            EXPECT_EQ(written.error().message, c.refusal);
        }
        for (const auto& entry : fs::recursive_directory_iterator(root / "elsewhere"))
            if (entry.is_regular_file()) {
                EXPECT_EQ(read(entry.path()), "keep") << "written: " << entry.path();
            }
    }
}

TEST(SaveDialogOptions, PageArgumentsAreCheckedAndRead) {
    // Without a separator at the end, which Windows's temporary folder has.
    const fs::path folder = (fs::temp_directory_path() / "").parent_path();
    auto options = shell::parse_save_options(shell::Arguments::decoded({{"title", "Lưu báo cáo"},
                                              {"defaultPath", (folder / "report.csv").string()},
                                              {"filters", {{{"name", "CSV"}, {"extensions", {"csv", "txt"}}},
                                                           {{"name", "All"}, {"extensions", {"*"}}}}}}));
    ASSERT_TRUE(options.has_value()) << options.error().message;
    EXPECT_EQ(options->title, "Lưu báo cáo");
    EXPECT_EQ(options->folder, folder.lexically_normal());
    EXPECT_EQ(options->file_name, "report.csv");
    ASSERT_EQ(options->filters.size(), 2u);
    EXPECT_EQ(options->filters[0].extensions, (std::vector<std::string>{"csv", "txt"}));

    struct {
        nlohmann::json args;
        bool valid;
        std::string folder, file_name;
    } cases[] = {
        {nlohmann::json::object(), true, "", ""},
        {{{"defaultPath", "name.txt"}}, true, "", "name.txt"},
        {{{"defaultPath", folder.string()}}, true, folder.lexically_normal().string(), ""},
        {{{"title", nullptr}, {"filters", nullptr}}, true, "", ""},
        {{{"title", 5}}, false, "", ""},
        {{{"defaultPath", {1}}}, false, "", ""},
        {{{"filters", "csv"}}, false, "", ""},
        {{{"filters", {{{"name", "x"}}}}}, false, "", ""},
        {{{"filters", {{{"name", "x"}, {"extensions", {"*.csv"}}}}}}, false, "", ""},
        {{{"filters", {{{"name", "x"}, {"extensions", {"../x"}}}}}}, false, "", ""},
        {nlohmann::json::array(), false, "", ""},
    };
    for (const auto& c : cases) {
        auto parsed = shell::parse_save_options(shell::Arguments::decoded(c.args));
        ASSERT_EQ(parsed.has_value(), c.valid) << c.args.dump();
        if (!parsed) continue;
        EXPECT_EQ(parsed->folder.string(), c.folder) << c.args.dump();
        EXPECT_EQ(parsed->file_name, c.file_name) << c.args.dump();
    }
}

}  // namespace
