// Which Windows processes are the standalone helper's, and their retirement with real
// node.exe processes standing in for them.
#include <gtest/gtest.h>

#include "helper/legacy.hpp"
#include "node_child.hpp"

namespace {

using zel_test::Scratch;

// node.exe by its executable file, in any letter case, running the standalone script.
TEST(LegacyHelper, OnlyNodeExecutablesRunningTheStandaloneScript) {
    const std::string script = "C:\\Users\\u\\.zel-helper\\helper\\index.mjs";
    struct Case {
        platform::ProcessInfo process;
        bool legacy;
    };
    const std::vector<Case> cases = {
        {{1, L"C:\\Program Files\\nodejs\\node.exe", {"node", script}}, true},
        {{2, L"C:\\NODE\\NODE.EXE", {"C:\\NODE\\NODE.EXE", "--max-old-space-size=64", script}}, true},
        {{3, L"C:\\nodejs\\node.exe", {"zel-helper", "C:\\USERS\\U\\.ZEL-HELPER\\HELPER\\INDEX.MJS"}}, true},
        {{4, L"C:\\nodejs\\node.exe", {"node.exe", "helper/index.mjs"}}, false},  // the helper inside the application
        {{5, L"C:\\Python311\\python.exe", {"node.exe", script}}, false},  // calls itself node: the file tells
        {{6, L"C:\\nodejs\\node.exe.bak", {"node.exe", script}}, false},
        {{7, L"", {"node.exe", script}}, false},  // executable not readable: another user's process
    };
    for (const auto& c : cases) EXPECT_EQ(zel::is_legacy_helper_process(c.process), c.legacy) << c.process.pid;
}

// The clean-up ends a node.exe whose command line is the standalone helper's and leaves
// one running a script of another folder.
TEST(LegacyHelper, CleanupEndsTheStandaloneHelperOnly) {
    ZEL_REQUIRE_NODE();
    Scratch scratch;
    auto old_helper = scratch.write(".zel-helper/helper/index.mjs", "setInterval(() => {}, 1000);");
    auto other = scratch.write("zel-helper/helper/index.mjs", "setInterval(() => {}, 1000);");
    auto matching = platform::ChildProcess::spawn(zel_test::node_options(old_helper, scratch.path()));
    auto kept = platform::ChildProcess::spawn(zel_test::node_options(other, scratch.path()));
    ASSERT_TRUE(matching) << matching.error().message;
    ASSERT_TRUE(kept) << kept.error().message;

    zel::cleanup_legacy_helper(std::nullopt);
    EXPECT_EQ(matching->wait(), 1);
    EXPECT_FALSE(kept->has_exited());
    (void)kept->kill();
    kept->wait();
}

}  // namespace
