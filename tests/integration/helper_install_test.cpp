// Installing the helper with stand-in installer scripts under real Node.js (what the
// application makes of their output, exit code and result), and retiring the standalone
// helper: its autostart entry and its real processes. Runs inside tests/netns.sh, whose
// network and process namespaces keep the helper ports and /proc to these tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "helper/install.hpp"
#include "helper/legacy.hpp"
#include "helper/node.hpp"
#include "helper/probe.hpp"
#include "helper/spawn.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "helper_workspace.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using helper_test::eventually;
using helper_test::read_text;
using helper_test::write_text;

const fs::path fixture_helper = fs::path(ZEL_TEST_FIXTURES_DIR) / "helper" / "index.mjs";
const std::string package_address = "https://app.zel.test/helper/zel-helper-latest.tgz";

class HelperInstall : public helper_test::Workspace {
protected:
    void TearDown() override {
        zel::stop_helper(proc);
        for (auto& child : children) (void)child.kill();
        for (auto& child : children) child.wait();
        EXPECT_TRUE(eventually([] { return !zel::find_running_helper(); }));
        zel::helper_keep_flag = false;
        fs::remove_all(root);
    }

    fs::path home() const { return root / "data" / "helper"; }

    // The installer the application runs, replaced by `body` (a module script).
    void installer(std::string_view body) { write_text(root / "app" / "resources" / "helper-bootstrap.mjs", body); }

    zel::InstallResult install() {
        events.clear();
        auto progress = [this](const std::string& text) {
            std::lock_guard lock(events_mutex);
            events.push_back(text);
        };
        EXPECT_TRUE(zel::begin_installation());
        auto result = zel::run_installer(proc, paths, package_address, progress);
        zel::end_installation(result, progress);
        return result;
    }

    platform::ChildProcess start_node(const std::vector<std::string>& args) {
        auto child = platform::ChildProcess::spawn({
            .program = *zel::find_node(paths),
            .args = args,
            .working_dir = root,
            .environment = platform::current_environment(),
        });
        EXPECT_TRUE(child.has_value()) << child.error().message;
        return std::move(*child);
    }

    std::vector<platform::ChildProcess> children;
    std::mutex events_mutex;
    std::vector<std::string> events;
};

// A stand-in installer that copies the reference helper into the home, as the real one
// unpacks its package.
std::string copying_installer(std::string_view before) {
    return std::string(before) + R"js(
import { cpSync, mkdirSync } from 'node:fs';
mkdirSync(process.argv[2] + '/helper', { recursive: true });
cpSync(process.env.ZEL_TEST_FIXTURE, process.argv[2] + '/helper/index.mjs');
)js";
}

TEST_F(HelperInstall, SuccessfulInstallationStreamsLinesKeepsAndStartsTheHelper) {
    ::setenv("ZEL_TEST_FIXTURE", fixture_helper.c_str(), 1);
    installer(copying_installer(R"js(
process.stdout.write('một\r\n');
process.stdout.write(JSON.stringify({ args: process.argv.slice(2), cwd: process.cwd(),
  script: process.argv[1], path: process.env.PATH.split(':')[0] }) + '\n');
process.stdout.write('hai không xuống dòng');
)js"));
    auto result = install();
    ::unsetenv("ZEL_TEST_FIXTURE");

    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(events.size(), 4u) << testing::PrintToString(events);
    EXPECT_EQ(events[0], "một");
    auto seen = nlohmann::json::parse(events[1]);
    EXPECT_EQ(seen["args"], nlohmann::json({home().string(), package_address}));
    EXPECT_EQ(seen["cwd"], fs::current_path().string());
    EXPECT_EQ(seen["script"], (root / "app" / "resources" / "helper-bootstrap.mjs").string());
    EXPECT_EQ(seen["path"], zel::find_node(paths)->parent_path().string());
    EXPECT_EQ(events[2], "hai không xuống dòng");
    EXPECT_EQ(events[3], zel::install_done_text);
    EXPECT_TRUE(zel::helper_keep_flag);
    EXPECT_FALSE(zel::helper_installing_flag);
    EXPECT_TRUE(eventually([] { return zel::find_running_helper().has_value(); }));
    std::lock_guard lock(proc.mutex);
    EXPECT_TRUE(proc.child.has_value());
}

TEST_F(HelperInstall, FailuresTakeTheLastErrorLine) {
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::string> events;  // besides the final one
        std::string error;
    };
    const std::vector<Case> cases = {
        {"seven error lines",
         "for (let i = 1; i <= 7; i++) process.stderr.write(`dòng ${i}\\n`); process.exitCode = 1;",
         {"dòng 7", "dòng 6", "dòng 5", "dòng 4", "dòng 3"},
         "Cài ZEL Helper lỗi: dòng 7"},
        {"exit code 3, nothing on standard error", "process.exitCode = 3;", {}, "Cài ZEL Helper lỗi: không rõ"},
        {"error text ending with an empty line", "process.stderr.write('hỏng\\n\\n'); process.exitCode = 2;",
         {"", "hỏng"}, "Cài ZEL Helper lỗi: "},
        {"error text that is not UTF-8", "process.stderr.write(Buffer.from([0x61, 0xff, 0x0a])); process.exitCode = 1;",
         {}, "Cài ZEL Helper lỗi: không rõ"},
        {"killed by a signal", "process.kill(process.pid, 'SIGKILL');", {}, "Cài ZEL Helper lỗi: không rõ"},
        {"output stops at a line that is not UTF-8",
         "process.stdout.write(Buffer.concat([Buffer.from('trước\\n'), Buffer.from([0xff, 0x0a]), Buffer.from('sau\\n')]));"
         " process.exitCode = 1;",
         {"trước"}, "Cài ZEL Helper lỗi: không rõ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zel::helper_keep_flag = false;
        installer(c.script);
        auto result = install();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.error);
        auto expected = c.events;
        expected.emplace_back(zel::install_failed_text);
        EXPECT_EQ(events, expected);
        EXPECT_FALSE(zel::helper_keep_flag) << "a failed installation leaves the keep flag alone";
    }
}

TEST_F(HelperInstall, SuccessWithoutTheEntryScriptKeepsTheFlagAndFails) {
    installer("console.log('xong');");
    auto result = install();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Chưa cài ZEL Helper trong app");
    EXPECT_EQ(events, (std::vector<std::string>{"xong", std::string(zel::install_failed_text)}));
    EXPECT_TRUE(zel::helper_keep_flag);
}

TEST_F(HelperInstall, SuccessWhileAnotherHelperAnswersStartsNothing) {
    auto env_port = "ZEL_TEST_HELPER_PORT=4490";
    auto environment = platform::current_environment();
    environment.emplace_back(env_port);
    auto other = platform::ChildProcess::spawn({
        .program = *zel::find_node(paths),
        .args = {fixture_helper.string()},
        .working_dir = root,
        .environment = environment,
    });
    ASSERT_TRUE(other) << other.error().message;
    children.push_back(std::move(*other));
    ASSERT_TRUE(eventually([] { return zel::find_running_helper().has_value(); }));

    installer("");  // succeeds without installing anything
    auto result = install();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(events.back(), zel::install_done_text);
    std::lock_guard lock(proc.mutex);
    EXPECT_FALSE(proc.child.has_value());
}

TEST_F(HelperInstall, PreconditionFailures) {
    write_text(root / "blocked", "a file where a folder should be");
    struct Case {
        const char* name;
        std::function<void(zel::HelperPaths&)> change;
        std::string error;
        bool whole = true;  // false: a part of the system's own wording
    };
    const std::vector<Case> cases = {
        {"no Node.js",
         [](auto& p) {
             p.path_variable = "";
             p.common_node_folders.clear();
         },
         "Không tìm thấy Node.js trong app hoặc trên máy"},
        {"no data folder", [](auto& p) { p.data_dir.reset(); }, "Không tìm thấy thư mục dữ liệu của app"},
        {"no resource folder",
         [](auto& p) {
             p.resource_dir.reset();
             p.resource_dir_error = "cannot find the executable";
         },
         "cannot find the executable"},
        {"helper home cannot be made", [this](auto& p) { p.data_dir = root / "blocked"; }, "Not a directory",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto changed = paths;
        c.change(changed);
        auto result = zel::run_installer(proc, changed, package_address, [](const std::string& text) {
            ADD_FAILURE() << "no progress expected, got " << text;
        });
        ASSERT_FALSE(result);
        if (c.whole)
            EXPECT_EQ(result.error().message, c.error);
        else
            EXPECT_NE(result.error().message.find(c.error), std::string::npos) << result.error().message;
    }
}

TEST_F(HelperInstall, OnlyOneInstallationAtATime) {
    ASSERT_TRUE(zel::begin_installation());
    EXPECT_FALSE(zel::begin_installation());
    EXPECT_TRUE(zel::helper_installing_flag) << "a refused second start leaves the flag to the first";
    zel::end_installation(base::fail("x"), [](const std::string&) {});
    EXPECT_TRUE(zel::begin_installation());
    zel::helper_installing_flag = false;
}

// --- retiring the standalone helper ---------------------------------------------------

TEST_F(HelperInstall, CleanupRenamesTheOldAutostartEntry) {
    auto dir = root / "autostart";
    auto old_entry = dir / zel::legacy_autostart_name;
    auto retired = dir / zel::retired_autostart_name;

    write_text(old_entry, "cũ");
    write_text(retired, "đã chuyển trước");
    zel::cleanup_legacy_helper(dir);
    EXPECT_FALSE(fs::exists(old_entry));
    EXPECT_EQ(read_text(retired), "cũ") << "the old entry replaces an earlier retired one";

    zel::cleanup_legacy_helper(dir);  // a second migration: nothing to rename
    EXPECT_EQ(read_text(retired), "cũ");

    zel::cleanup_legacy_helper(root / "missing");  // no folder: nothing happens
    zel::cleanup_legacy_helper(std::nullopt);
}

TEST_F(HelperInstall, CleanupEndsOnlyTheStandaloneHelpersProcesses) {
    const std::string stay_alive = "setInterval(() => {}, 1 << 30);\n";
    auto legacy = root / "home" / ".zel-helper" / "helper" / "index.mjs";
    auto shouting = root / "home" / ".ZEL-Helper" / "Helper" / "INDEX.mjs";
    auto unrelated = root / "home" / "khac" / "helper" / "index.mjs";
    for (const auto& script : {legacy, shouting, unrelated}) write_text(script, stay_alive);

    // The application's own helper: "helper/index.mjs" from the helper home.
    write_text(home() / "helper" / "index.mjs", stay_alive);
    auto own = platform::ChildProcess::spawn({
        .program = *zel::find_node(paths),
        .args = {"helper/index.mjs"},
        .working_dir = home(),
        .environment = platform::current_environment(),
    });
    ASSERT_TRUE(own) << own.error().message;
    children.push_back(std::move(*own));
    for (const auto& script : {legacy, shouting, unrelated}) children.push_back(start_node({script.string()}));
    std::this_thread::sleep_for(300ms);  // each has exec'd and shows its command line

    zel::cleanup_legacy_helper(std::nullopt);
    EXPECT_TRUE(eventually([&] { return children[1].has_exited() && children[2].has_exited(); }));
    EXPECT_FALSE(children[0].has_exited()) << "the application's own helper keeps running";
    EXPECT_FALSE(children[3].has_exited()) << "a script elsewhere keeps running";
}

}  // namespace
