// The helper layer's start of the installed helper, with the real Windows node.exe.
#include <gtest/gtest.h>

#include <thread>

#include "helper/spawn.hpp"
#include "node_child.hpp"
#include "platform/windows/handle.hpp"

namespace {

using namespace std::chrono_literals;
using zel_test::hex;
using zel_test::Scratch;

// The helper starts from its home with the relative entry script, the managed marker
// and the child PATH led by Node's own folder; its output and errors go to the helper
// log, and stop_helper ends it.
TEST(HelperSpawn, StartsTheInstalledHelperWithTheWindowsNode) {
    ZEL_REQUIRE_NODE();
    Scratch scratch;
    const auto data = scratch.path() / platform::path_from_utf8("dữ liệu");
    const auto home = data / "helper";
    scratch.write("dữ liệu/helper/helper/index.mjs",
                  "const h = (v) => v === undefined ? '-' : Buffer.from(v).toString('hex');\n"
                  "console.log(['managed=' + process.env.ZEL_HELPER_MANAGED,"
                  "  'supervised=' + process.env.ZEL_HELPER_SUPERVISED, 'script=' + h(process.argv[1]),"
                  "  'cwd=' + h(process.cwd()), 'path=' + h(process.env.PATH), ''].join('\\n'));\n"
                  "console.error('lỗi=có');\n"
                  "setInterval(() => {}, 1000);\n");
    const auto node = zel_test::windows_node();
    zel::HelperPaths paths{.data_dir = data,
                           .log_dir = scratch.path() / "logs",
                           .path_variable = platform::path_to_utf8(node.parent_path()),
                           .common_node_folders = {}};
    zel::HelperProc proc;
    auto started = zel::spawn_helper(proc, paths);
    ASSERT_TRUE(started) << started.error().message;
    ASSERT_TRUE(proc.child);
    platform::windows::Handle process(::OpenProcess(SYNCHRONIZE, FALSE, proc.child->pid));
    ASSERT_TRUE(process);

    const auto log = scratch.path() / "logs" / "helper.log";
    const auto deadline = std::chrono::steady_clock::now() + 1min;
    std::string text;
    while (((text = zel_test::read_text(log)).find("lỗi=có") == std::string::npos ||
            text.find("path=") == std::string::npos) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(text.find("managed=zel-connect\n"), std::string::npos) << text;
    EXPECT_NE(text.find("supervised=0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("script=" + hex(platform::path_to_utf8(home / "helper" / "index.mjs")) + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("cwd=" + hex(platform::path_to_utf8(home)) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("path=" + hex(platform::path_to_utf8(node.parent_path()) + ";")), std::string::npos) << text;
    EXPECT_NE(text.find("lỗi=có"), std::string::npos) << text;

    zel::stop_helper(proc);
    EXPECT_FALSE(proc.child);
    EXPECT_EQ(::WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0) << "the helper still runs";
}

}  // namespace
