// Child processes on Windows, against the real Windows node.exe.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "node_child.hpp"
#include "platform/process.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/system_error.hpp"

namespace {

using namespace std::chrono_literals;
using zel_test::hex;
using zel_test::Scratch;

struct Ran {
    int code = -1;
    std::string output;
    std::string error;
};

// Runs a child with both pipes to its end.
Ran run_piped(platform::SpawnOptions options) {
    options.pipe_output = true;
    auto child = platform::ChildProcess::spawn(options);
    if (!child) {
        ADD_FAILURE() << child.error().message;
        return {};
    }
    auto output = child->take_output();
    auto error = child->take_error();
    Ran ran;
    // Standard error first would be as good: node writes little, far below a pipe's buffer.
    ran.output = zel_test::read_all(*output);
    ran.error = zel_test::read_all(*error);
    ran.code = child->wait();
    return ran;
}

// The program's arguments are one command line on Windows that the started program
// splits itself; each comes back exactly, however it is written. Node's runtime splits by
// the same rules as every C runtime's.
TEST(ChildProcess, ArgumentsArriveAsGiven) {
    ZEL_REQUIRE_NODE();
    Scratch scratch;
    auto script = scratch.write("argv.js",
                                "for (const a of process.argv.slice(2))"
                                "  process.stdout.write(Buffer.from(a).toString('hex') + '\\n');");
    const std::vector<std::vector<std::string>> cases = {
        {"plain"},
        {""},
        {"two words", "tab\there"},
        {"say \"hi\""},
        {"C:\\path with space\\"},
        {"ends\\in\\backslashes\\\\"},
        {"a\\\\\"b", "\\\"", "\\\\"},
        {"\"", "\"\"", "x\"y\"z"},
        {"tiếng Việt ✓", "日本"},
        {"%PATH%", "^&|<>", "*?"},  // no shell: nothing is expanded or redirected
    };
    for (const auto& args : cases) {
        auto ran = run_piped(zel_test::node_options(script, scratch.path(), args));
        std::string expected;
        for (const auto& arg : args) expected += hex(arg) + "\n";
        EXPECT_EQ(ran.output, expected) << "first argument: " << args.front();
        EXPECT_EQ(ran.code, 0) << ran.error;
    }
}

// The child gets the given environment and nothing of ours beyond it, and starts in the
// given folder; both with non-ASCII text.
TEST(ChildProcess, GetsItsEnvironmentAndWorkingFolder) {
    ZEL_REQUIRE_NODE();
    Scratch scratch;
    auto folder = scratch.path() / platform::path_from_utf8("nơi chạy");
    std::filesystem::create_directories(folder);
    auto script = scratch.write("env.js",
                                "const h = (v) => v === undefined ? '-' : Buffer.from(v).toString('hex');"
                                "console.log([h(process.env.ZEL_GIVEN), h(process.env.PATH), h(process.env.ZEL_EMPTY),"
                                "  h(process.env.ZEL_TEST_UTF8), h(process.cwd())].join(' '));");
    auto options = zel_test::node_options(script, folder);
    std::vector<std::string> environment;
    for (const auto& entry : platform::current_environment())
        if (entry.starts_with("SystemRoot=") || entry.starts_with("SYSTEMROOT=")) environment.push_back(entry);
    // Windows' names ignore case: the later PATH replaces the earlier Path, as a setting
    // added after the inherited ones does.
    environment.insert(environment.end(), {"ZEL_GIVEN=Tệp đã chuyển", "Path=C:\\cũ", "ZEL_EMPTY=", "PATH=C:\\mới;D:\\"});
    options.environment = environment;
    auto ran = run_piped(options);
    EXPECT_EQ(ran.code, 0) << ran.error;
    EXPECT_EQ(ran.output, hex("Tệp đã chuyển") + " " + hex("C:\\mới;D:\\") + " " + hex("") + " - " +
                              hex(platform::path_to_utf8(folder)) + "\n");
}

TEST(ChildProcess, ReportsItsExitCodeAndEnd) {
    ZEL_REQUIRE_NODE();
    Scratch scratch;
    auto script = scratch.write("exit.js", "setTimeout(() => process.exit(7), 300);");
    auto child = platform::ChildProcess::spawn(zel_test::node_options(script, scratch.path()));
    ASSERT_TRUE(child) << child.error().message;
    EXPECT_NE(child->pid(), 0u);
    EXPECT_EQ(child->wait(), 7);
    EXPECT_TRUE(child->has_exited());
    EXPECT_TRUE(child->kill()) << "ending an ended child is no failure";
}

TEST(ChildProcess, KillEndsItWithCodeOne) {
    ZEL_REQUIRE_NODE();
    Scratch scratch;
    auto script = scratch.write("forever.js", "setInterval(() => {}, 1000);");
    auto child = platform::ChildProcess::spawn(zel_test::node_options(script, scratch.path()));
    ASSERT_TRUE(child) << child.error().message;
    EXPECT_FALSE(child->has_exited());
    ASSERT_TRUE(child->kill());
    EXPECT_EQ(child->wait(), 1);
    EXPECT_TRUE(child->has_exited());
}

// Standard output and error each through its own pipe, or error to the null device.
TEST(ChildProcess, PipesOutputAndErrorApart) {
    ZEL_REQUIRE_NODE();
    Scratch scratch;
    auto script = scratch.write("both.js", "process.stdout.write('ra'); process.stderr.write('lỗi');");
    auto ran = run_piped(zel_test::node_options(script, scratch.path()));
    EXPECT_EQ(ran.output, "ra");
    EXPECT_EQ(ran.error, "lỗi");

    auto options = zel_test::node_options(script, scratch.path());
    options.pipe_output = true;
    options.discard_error = true;
    auto child = platform::ChildProcess::spawn(options);
    ASSERT_TRUE(child) << child.error().message;
    EXPECT_FALSE(child->take_error());
    auto output = child->take_output();
    ASSERT_TRUE(output);
    EXPECT_EQ(zel_test::read_all(*output), "ra");
    EXPECT_EQ(child->wait(), 0);
}

// A read with a deadline gives up when nothing comes, and still sees the end of the
// stream once the child has gone.
TEST(ChildProcess, ReadUntilGivesUpAtItsDeadline) {
    ZEL_REQUIRE_NODE();
    Scratch scratch;
    auto script = scratch.write("quiet.js", "setInterval(() => {}, 1000);");
    auto options = zel_test::node_options(script, scratch.path());
    options.pipe_output = true;
    auto child = platform::ChildProcess::spawn(options);
    ASSERT_TRUE(child) << child.error().message;
    auto output = child->take_output();
    char buffer[64];
    auto nothing = output->read_until(buffer, std::chrono::steady_clock::now() + 300ms);
    ASSERT_TRUE(nothing) << nothing.error().message;
    EXPECT_FALSE(*nothing);
    ASSERT_TRUE(child->kill());
    child->wait();
    auto end = output->read_until(buffer, std::chrono::steady_clock::now() + 1min);
    ASSERT_TRUE(end) << end.error().message;
    ASSERT_TRUE(*end);
    EXPECT_EQ(**end, 0u);
}

// With a log file, standard output and error both go to its end: what was there stays.
TEST(ChildProcess, AppendsOutputAndErrorToAFile) {
    ZEL_REQUIRE_NODE();
    Scratch scratch;
    auto log = scratch.write("nhật ký.log", "trước\n");
    auto file = platform::OutputFile::open_append(log);
    ASSERT_TRUE(file) << file.error().message;
    auto script = scratch.write("log.js", "console.log('ra'); console.error('lỗi');");
    auto options = zel_test::node_options(script, scratch.path());
    options.output = &*file;
    auto child = platform::ChildProcess::spawn(options);
    ASSERT_TRUE(child) << child.error().message;
    EXPECT_EQ(child->wait(), 0);
    auto text = zel_test::read_text(log);
    EXPECT_TRUE(text.starts_with("trước\n")) << text;
    EXPECT_NE(text.find("ra\n"), std::string::npos) << text;
    EXPECT_NE(text.find("lỗi\n"), std::string::npos) << text;
}

// kill_group ends what the child started as well: through the job of a child whose output
// is read, and through the parent ids otherwise.
TEST(ChildProcess, KillGroupEndsWhatTheChildStarted) {
    ZEL_REQUIRE_NODE();
    for (bool piped : {true, false}) {
        SCOPED_TRACE(piped ? "with pipes" : "without pipes");
        Scratch scratch;
        auto pid_file = scratch.path() / "grandchild.pid";
        auto script = scratch.write(
            "parent.js",
            "const c = require('child_process').spawn(process.execPath, ['-e', 'setInterval(() => {}, 1000)'],"
            "  {stdio: 'ignore'});"
            "require('fs').writeFileSync(process.argv[2], String(c.pid));"
            "setInterval(() => {}, 1000);");
        auto options = zel_test::node_options(script, scratch.path(), {platform::path_to_utf8(pid_file)});
        options.pipe_output = piped;
        auto child = platform::ChildProcess::spawn(options);
        ASSERT_TRUE(child) << child.error().message;
        const auto deadline = std::chrono::steady_clock::now() + 1min;
        std::string pid_text;
        while ((pid_text = zel_test::read_text(pid_file)).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        ASSERT_FALSE(pid_text.empty()) << "the child did not start its own child";
        platform::windows::Handle grandchild(::OpenProcess(SYNCHRONIZE, FALSE, std::stoul(pid_text)));
        ASSERT_TRUE(grandchild.get());
        ASSERT_TRUE(child->kill_group());
        EXPECT_EQ(child->wait(), 1);
        EXPECT_EQ(::WaitForSingleObject(grandchild.get(), 60000), WAIT_OBJECT_0) << "the grandchild still runs";
    }
}

// Of our handles, only the standard ones reach a child: an inheritable handle of ours to
// another file stays out, while standard error arrives as a duplicate of the output file.
TEST(ChildProcess, InheritsOnlyItsStandardHandles) {
    Scratch scratch;
    auto secret_path = scratch.write("bí mật.txt", "x");
    SECURITY_ATTRIBUTES inheritable{.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr,
                                    .bInheritHandle = TRUE};
    platform::windows::Handle secret(::CreateFileW(secret_path.c_str(), GENERIC_READ, FILE_SHARE_READ, &inheritable,
                                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(secret);
    auto log = scratch.path() / "probe.log";
    auto file = platform::OutputFile::open_append(log);
    ASSERT_TRUE(file) << file.error().message;
    char value[32];
    std::snprintf(value, sizeof value, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(secret.get())));
    auto child = platform::ChildProcess::spawn({.program = zel_test::build_machine_path(ZEL_TEST_HANDLE_PROBE),
                                                .args = {value},
                                                .working_dir = scratch.path(),
                                                .environment = platform::current_environment(),
                                                .output = &*file});
    ASSERT_TRUE(child) << child.error().message;
    EXPECT_EQ(child->wait(), 0);
    auto text = zel_test::read_text(log);
    auto line = [&](std::string_view key) {
        auto start = text.find(std::string(key) + "=");
        if (start == std::string::npos) return std::string("(missing)");
        start += key.size() + 1;
        auto end = text.find_first_of("\r\n", start);  // the C runtime writes "\r\n"
        return text.substr(start, end - start);
    };
    EXPECT_TRUE(line("error").ends_with("probe.log")) << text;
    EXPECT_FALSE(line("probe").ends_with("bí mật.txt")) << text;
}

TEST(ChildProcess, FailsWithTheSystemsReason) {
    Scratch scratch;
    auto missing = platform::ChildProcess::spawn({.program = scratch.path() / "không có.exe",
                                                  .working_dir = scratch.path(),
                                                  .environment = platform::current_environment()});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, platform::windows::system_text(ERROR_FILE_NOT_FOUND));

    ZEL_REQUIRE_NODE();
    auto no_value = platform::ChildProcess::spawn(
        {.program = zel_test::windows_node(), .working_dir = scratch.path(), .environment = {"JUST_A_NAME"}});
    EXPECT_FALSE(no_value);
    EXPECT_FALSE(platform::replace_process(zel_test::windows_node(), {"node"}).message.empty());
}

TEST(CurrentEnvironment, IsOursInUtf8) {
    auto environment = platform::current_environment();
    EXPECT_NE(std::ranges::find(environment, std::string("ZEL_TEST_UTF8=Tệp đã chuyển")), environment.end())
        << "run through ctest, which sets ZEL_TEST_UTF8";
}

}  // namespace
