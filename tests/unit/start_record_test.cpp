#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/start_record.hpp"
#include "platform/files.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;

class StartRecord : public testing::Test {
protected:
    void SetUp() override {
        dir = test_support::fresh_test_folder("zel-start-");
        last.path = dir / "com.kestrovane.connect" / "last-start.txt";
    }
    void TearDown() override { fs::remove_all(dir); }
    void write(std::string_view bytes) {
        fs::create_directories(last.path->parent_path());
        std::ofstream(*last.path, std::ios::binary) << bytes;
    }
    std::string read() { return platform::read_file(*last.path).value_or("<missing>"); }

    fs::path dir;
    zel::LastStart last;
};

TEST_F(StartRecord, OnlyTheExactWordAppOpensTheAppOrigin) {
    struct {
        const char* content;  // nullptr: no file
        std::size_t size;
        const char* expected;
    } cases[] = {
        {"app", 3, "https://app.zel.test/"},
        {nullptr, 0, "https://zel.test/"},
        {"site", 4, "https://zel.test/"},
        {"app\n", 4, "https://zel.test/"},
        {"APP", 3, "https://zel.test/"},
        {" app", 4, "https://zel.test/"},
        {"", 0, "https://zel.test/"},
        {"\xff\xfe", 2, "https://zel.test/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(missing)");
        fs::remove_all(dir);
        if (c.content) write(std::string_view(c.content, c.size));
        EXPECT_EQ(zel::start_url(nullptr, &last), c.expected);
    }
    zel::LastStart nowhere;
    EXPECT_EQ(zel::start_url(nullptr, &nowhere), "https://zel.test/");
}

TEST_F(StartRecord, ParkedDeepLinkIsAnsweredOnce) {
    write("app");
    zel::PendingDeep pending;
    pending.park("https://zel.test/tin-tuc/1");
    EXPECT_EQ(zel::start_url(&pending, &last), "https://zel.test/tin-tuc/1");
    EXPECT_EQ(zel::start_url(&pending, &last), "https://app.zel.test/");
}

TEST_F(StartRecord, WritesOnlyWhenTheOriginChanges) {
    // Fresh installation: no folder, no file. The first navigation creates both.
    zel::record_start_origin(&last, "app");
    EXPECT_EQ(read(), "app");
    struct stat first {};
    ASSERT_EQ(::stat(last.path->c_str(), &first), 0);

    // Staying on the same origin never rewrites the file (a rewrite replaces the inode).
    for (int i = 0; i < 20; ++i) zel::record_start_origin(&last, "app");
    struct stat again {};
    ASSERT_EQ(::stat(last.path->c_str(), &again), 0);
    EXPECT_EQ(first.st_ino, again.st_ino);

    zel::record_start_origin(&last, "site");
    EXPECT_EQ(read(), "site");

    // A hand-edited record is different from "app" and is put right.
    write("app\n");
    zel::record_start_origin(&last, "app");
    EXPECT_EQ(read(), "app");

    // Nothing but the record is left in the folder: no temporary files.
    EXPECT_EQ(std::distance(fs::directory_iterator(last.path->parent_path()), fs::directory_iterator()), 1);
}

TEST_F(StartRecord, FailuresAreDroppedAndNothingElseHappens) {
    zel::LastStart nowhere;
    zel::record_start_origin(&nowhere, "app");  // no path: nothing to do

    // The data folder is a file: the record cannot be written, and that is not an error.
    fs::create_directories(dir);
    std::ofstream(dir / "com.kestrovane.connect") << "not a folder";
    zel::record_start_origin(&last, "app");
    EXPECT_FALSE(fs::exists(*last.path));
    EXPECT_EQ(zel::start_url(nullptr, &last), "https://zel.test/");
}

}  // namespace
