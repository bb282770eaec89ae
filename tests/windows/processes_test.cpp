// The process list and ending a listed process, with the real Windows node.exe. The
// retirement of the standalone helper's processes built on them is tested with the helper
// layer (windows/legacy_helper_test.cpp).
#include <gtest/gtest.h>

#include <thread>

#include "node_child.hpp"
#include "platform/processes.hpp"

namespace {

using zel_test::Scratch;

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
