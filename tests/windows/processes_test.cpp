// The process list and ending a listed process, with stand-ins for the standalone
// helper's processes: the real Windows node.exe running scripts whose paths do and do not
// look like the old helper's.
#include <gtest/gtest.h>

#include <thread>

#include "base/wildcard.hpp"
#include "node_child.hpp"
#include "platform/processes.hpp"

namespace {

using zel_test::Scratch;

// The standalone helper's processes are told by their command line, case ignored.
constexpr std::string_view old_helper_pattern = "*.zel-helper*helper*index.mjs*";

std::string joined(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& arg : args) line += (line.empty() ? "" : " ") + arg;
    return line;
}

std::optional<platform::ProcessInfo> listed(std::uint32_t pid) {
    for (auto& process : platform::list_processes())
        if (process.pid == pid) return process;
    return std::nullopt;
}

TEST(Processes, ListsAChildWithItsExecutableAndArguments) {
    ZEL_REQUIRE_NODE();
    Scratch scratch;
    auto script = scratch.write("chờ.js", "setInterval(() => {}, 1000);");
    auto child = platform::ChildProcess::spawn(zel_test::node_options(script, scratch.path(), {"thứ hai", ""}));
    ASSERT_TRUE(child) << child.error().message;
    auto process = listed(child->pid());
    ASSERT_TRUE(process) << "the child is not listed";
    EXPECT_TRUE(std::filesystem::equivalent(process->executable, zel_test::windows_node()))
        << platform::path_to_utf8(process->executable);
    ASSERT_EQ(process->args.size(), 4u) << joined(process->args);
    EXPECT_EQ(process->args[1], platform::path_to_utf8(script));
    EXPECT_EQ(process->args[2], "thứ hai");
    EXPECT_EQ(process->args[3], "");
    (void)child->kill();
    child->wait();
}

// What the clean-up of the standalone helper does: a node.exe whose command line matches
// is ended, one whose command line does not keeps running. Only this test's own children
// are judged, as other programs may run in the same wine prefix.
TEST(Processes, RetiresTheOldHelperAndNothingElse) {
    ZEL_REQUIRE_NODE();
    Scratch scratch;
    auto old_helper = scratch.write(".ZEL-Helper/helper/index.mjs", "setInterval(() => {}, 1000);");
    auto other = scratch.write("zel-helper/helper/index.mjs", "setInterval(() => {}, 1000);");
    auto matching = platform::ChildProcess::spawn(zel_test::node_options(old_helper, scratch.path()));
    auto kept = platform::ChildProcess::spawn(zel_test::node_options(other, scratch.path()));
    ASSERT_TRUE(matching) << matching.error().message;
    ASSERT_TRUE(kept) << kept.error().message;

    int ended = 0;
    for (const auto& process : platform::list_processes()) {
        if (process.pid != matching->pid() && process.pid != kept->pid()) continue;
        if (!base::wildcard_match(old_helper_pattern, joined(process.args), base::LetterCase::ignore_ascii)) continue;
        EXPECT_EQ(process.pid, matching->pid());
        auto killed = platform::kill_process(process);
        EXPECT_TRUE(killed) << killed.error().message;
        ++ended;
    }
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(matching->wait(), 1);
    EXPECT_FALSE(kept->has_exited());
    (void)kept->kill();
    kept->wait();
}

// A description that no longer fits the process under its id is refused, and so is one
// of a process that has ended.
TEST(Processes, KillsOnlyTheProcessThatWasListed) {
    ZEL_REQUIRE_NODE();
    Scratch scratch;
    auto script = scratch.write("chờ.js", "setInterval(() => {}, 1000);");
    auto child = platform::ChildProcess::spawn(zel_test::node_options(script, scratch.path()));
    ASSERT_TRUE(child) << child.error().message;
    auto process = listed(child->pid());
    ASSERT_TRUE(process);

    auto other_args = *process;
    other_args.args.back() += "x";
    auto other_executable = *process;
    other_executable.executable = other_executable.executable.parent_path() / L"other.exe";
    EXPECT_FALSE(platform::kill_process(other_args));
    EXPECT_FALSE(platform::kill_process(other_executable));
    EXPECT_FALSE(child->has_exited());

    ASSERT_TRUE(platform::kill_process(*process));
    EXPECT_EQ(child->wait(), 1);
    EXPECT_FALSE(platform::kill_process(*process));
}

}  // namespace
