// The helper runtime with real Node.js processes on the loopback ports 4488-4496: the
// discovery probe, starting, stopping and supervising the helper, and the three helper
// commands through the real command table. Runs inside tests/netns.sh, in a network
// namespace of its own, so the fixed ports meet nothing else.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "app/command_table.hpp"
#include "helper/helper_state.hpp"
#include "helper/node.hpp"
#include "helper/probe.hpp"
#include "helper/spawn.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "shell/app_core.hpp"
#include "shell/bridge/json.hpp"
#include "helper_workspace.hpp"

namespace {

namespace fs = std::filesystem;
using helper_test::eventually;
using helper_test::read_text;
using namespace std::chrono_literals;

// The helper script that the tests copy into place as the installed one. Tests that start it rely
// on it taking 4488 when that port is free and the next port when it is not.
const fs::path fixture_helper = fs::path(ZEL_TEST_FIXTURES_DIR) / "helper" / "index.mjs";

// Small Node.js servers for the probe cases: one process listening on each port of its
// argument {"<port>": "<behaviour>"}.
constexpr const char* probe_server_script = R"js(
import http from 'node:http';
const spec = JSON.parse(process.argv[1]);
let healthRequests = 0;
for (const [port, kind] of Object.entries(spec)) {
  const helper = JSON.stringify({ app: 'zel-helper', version: 'v' + port });
  http.createServer((req, res) => {
    const send = (status, body) => { res.writeHead(status, { 'content-type': 'application/json' }); res.end(body); };
    if (kind === 'count') {
      if (req.url === '/health') { ++healthRequests; return send(404, helper); }
      return send(200, String(healthRequests));
    }
    switch (kind) {
      case 'helper': return send(200, helper);
      case 'helper-slow': return setTimeout(() => send(200, helper), 300);
      case 'helper-plain': return send(200, '{"app":"zel-helper"}');
      case '404': return send(404, helper);
      case '500': return send(500, helper);
      case 'array': return send(200, '[' + helper + ']');
      case 'other': return send(200, '{"app":"zel-helper-old","version":"9"}');
      case 'not-json': return send(200, 'zel-helper');
      case 'hang': return;
    }
  }).listen(Number(port), '127.0.0.1');
}
)js";

// A helper stand-in that writes to both of its outputs and ends at once.
constexpr const char* short_lived_script = R"js(
process.stdout.write('out line\n');
process.stderr.write('err line\n');
)js";

// Tries a real TCP connection. The kernel completes the handshake from the listen queue, so a
// process that hangs or is stopped with SIGSTOP still counts as listening. If no socket could be
// made, the connect fails and the result is false.
bool port_listens(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// The process state letter from /proc, or 0 when the process is gone (reaped).
char process_state(pid_t pid) {
    // Opening or reading fails once the process is gone from the table, which gives 0. A process
    // that has exited but is not yet collected still has its entry and gives 'Z', so a result of 0
    // proves collection as well as exit.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // search runs from the end. In "123 (node) S 1" the last ')' is at index 9 and the state
    // letter two further on, at 11.
    auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// Children of this process that have exited and not been collected.
std::vector<pid_t> zombie_children() {
    // Walks all of /proc and keeps the processes whose parent is this one and whose state is 'Z'.
    // An empty result means that every child that has ended was also collected.
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        // Process folders have purely numeric names; entries such as "self" or "meminfo" are
        // passed over.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process can end between the listing of its folder and this read, so a failed read is
        // skipped and not treated as an error.
        if (!std::getline(stat, line)) continue;
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        // After the last ')' and a space come the state letter and then the parent's process id,
        // so "123 (node) Z 77" leaves "Z 77" to be read.
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t parent;
        rest >> state >> parent;
        if (parent == ::getpid() && state == 'Z') out.push_back(std::stoi(name));
    }
    return out;
}

// Write callback for libcurl, called once per received chunk with the string from
// CURLOPT_WRITEDATA as target. It must return the full byte count, because libcurl aborts the
// transfer on a different number.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Returns the body whatever the HTTP status, since a 404 is still a completed transfer for
// libcurl. The result is empty when the transfer itself fails, for example when nothing listens or
// the time limit passes.
std::optional<std::string> http_get(std::uint16_t port, std::string_view path) {
    CURL* easy = curl_easy_init();
    std::string url = "http://127.0.0.1:" + std::to_string(port) + std::string(path), body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // An empty proxy string switches proxies off, including those that libcurl would otherwise
    // take from the environment.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 3000L);
    // Timeouts must not rely on signals here, because supervisor and worker threads may be running
    // at the same time.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    bool ok = curl_easy_perform(easy) == CURLE_OK;
    curl_easy_cleanup(easy);
    if (!ok) return std::nullopt;
    return body;
}


// Gives each test its folders and helper record, and owns the cleanup of every process a test
// starts: the held helper through the record, probe servers through servers, and helpers the
// record has dropped through strays.
class HelperRuntime : public helper_test::Workspace {
protected:
    // Sends all the kills first and waits afterwards, so the processes end side by side. The waits
    // use EXPECT, so a process that does not end fails the test without skipping the rest of the
    // cleanup.
    void TearDown() override {
        zel::stop_helper(proc);
        for (auto& server : servers) (void)server.kill();
        // SIGKILL also ends a process that is stopped, which is the state in which the hung helper
        // is left.
        for (pid_t pid : strays) ::kill(pid, SIGKILL);
        for (const auto& server : servers) EXPECT_TRUE(eventually([&] { return server.has_exited(); }));
        for (pid_t pid : strays) EXPECT_TRUE(eventually([&] { return process_state(pid) == 0; }));
        // Killed processes release their ports as they die; the next test starts clean.
        EXPECT_TRUE(eventually([] {
            for (auto port = zel::first_helper_port; port <= zel::last_helper_port; ++port)
                if (port_listens(port)) return false;
            return true;
        }));
        // Both flags are shared by the whole test program, so a value left on would change what
        // the next test sees.
        zel::helper_keep_flag = false;
        zel::helper_installing_flag = false;
        // Deleted last, because the processes ended above had their working folder and log in this
        // tree.
        fs::remove_all(root);
    }

    // This path and the two below repeat the layout that the runtime derives from its HelperPaths,
    // so they must change together with it.
    fs::path helper_home() const { return root / "data" / "helper"; }
    fs::path entry_script() const { return helper_home() / "helper" / "index.mjs"; }
    fs::path log_file() const { return root / "state" / "logs" / "helper.log"; }

    // Puts the script where spawn_helper looks for it; without it a start fails with the "not
    // installed" text. Overwriting lets one test call this more than once.
    void install_fixture() {
        fs::create_directories(entry_script().parent_path());
        fs::copy_file(fixture_helper, entry_script(), fs::copy_options::overwrite_existing);
    }
    // Installs the given text as the entry script in place of the fixture, replacing an earlier
    // one, for tests that need a child with other behaviour.
    void install_script(std::string_view text) {
        fs::create_directories(entry_script().parent_path());
        std::ofstream(entry_script(), std::ios::binary) << text;
    }

    // Starts a probe server that this application did not start as its helper.
    void serve(const std::map<std::uint16_t, std::string>& spec) {
        // Built explicitly as an object, so that it stays "{}" for an empty map where a default
        // value would be null. A map of 4488 to "404" becomes {"4488":"404"}, the form the server
        // script parses.
        nlohmann::json argument = nlohmann::json::object();
        for (const auto& [port, kind] : spec) argument[std::to_string(port)] = kind;
        // With -e there is no script path in process.argv, so the JSON passed last is what the
        // script finds as process.argv[1].
        auto child = platform::ChildProcess::spawn({
            .program = *zel::find_node(paths),
            .args = {"--input-type=module", "-e", probe_server_script, argument.dump()},
            .working_dir = root,
            .environment = platform::current_environment(),
        });
        // ASSERT in a helper function returns from that function only; the calling test carries on
        // with the failure already recorded.
        ASSERT_TRUE(child.has_value()) << child.error().message;
        // Stored before the wait below, so TearDown can still kill the process if one of its ports
        // does not open.
        servers.push_back(std::move(*child));
        // One process opens its ports one after another, so each port is awaited; otherwise a
        // probe could run before a server was there to give its answer.
        for (const auto& [port, kind] : spec) ASSERT_TRUE(eventually([port] { return port_listens(port); })) << port;
    }

    // Copies the process id under the lock, because a supervisor thread may be replacing the child
    // at the same moment. Empty means that the record holds no child, not that no helper is
    // running.
    std::optional<std::uint32_t> held_pid() {
        std::lock_guard lock(proc.mutex);
        if (!proc.child) return std::nullopt;
        return proc.child->pid;
    }

    // A started helper needs time before it listens, so the probe is repeated until it finds one.
    // When the time runs out, found keeps the empty result of the last probe, and callers must
    // check it.
    std::optional<zel::RunningHelper> wait_for_helper() {
        std::optional<zel::RunningHelper> found;
        eventually([&] { return (found = zel::find_running_helper()).has_value(); });
        return found;
    }

    std::vector<platform::ChildProcess> servers;
    std::vector<pid_t> strays;  // helpers let go by the supervisor, ended by the test
};

// --- the discovery probe ---------------------------------------------------------------

TEST_F(HelperRuntime, ProbeTakesTheLowestPortThatAnswersAsTheHelper) {
    // Each row maps ports to behaviours of the server script and names the port that must be
    // found. In the rejecting rows a real helper sits at 4489, which shows that the probe goes on
    // past the bad answer and does not stop there.
    struct {
        const char* name;
        std::map<std::uint16_t, std::string> spec;
        std::optional<std::uint16_t> expected;
    } cases[] = {
        {"status 404 does not count", {{4488, "404"}, {4489, "helper"}}, 4489},
        {"status 500 does not count", {{4488, "500"}, {4489, "helper"}}, 4489},
        {"a JSON array does not count", {{4488, "array"}, {4489, "helper"}}, 4489},
        {"another app does not count", {{4488, "other"}, {4489, "helper"}}, 4489},
        {"text that is not JSON does not count", {{4488, "not-json"}, {4489, "helper"}}, 4489},
        {"4490 and 4495 give 4490, even when 4490 answers last", {{4490, "helper-slow"}, {4495, "helper"}}, 4490},
        {"a hanging port below is waited out", {{4488, "hang"}, {4491, "helper"}}, 4491},
        {"the last port", {{4496, "helper"}}, 4496},
        {"nothing qualifies", {{4488, "404"}, {4492, "array"}, {4496, "other"}}, std::nullopt},
        {"every port hangs",
         {{4488, "hang"}, {4489, "hang"}, {4490, "hang"}, {4491, "hang"}, {4492, "hang"}, {4493, "hang"},
          {4494, "hang"}, {4495, "hang"}, {4496, "hang"}},
         std::nullopt},
        {"nothing listens", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case without servers skips the start, leaving all the ports closed.
        if (!c.spec.empty()) serve(c.spec);
        auto found = zel::find_running_helper();
        // Must be an ASSERT: the checks below dereference the expected port, which is empty in the
        // cases where nothing is to be found.
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(found->port, *c.expected);
            // Each server puts its own port into its version, so 4489 answers "v4489". Comparing
            // the whole object proves that the health data came from the same port as the one
            // reported.
            EXPECT_EQ(found->health, nlohmann::json({{"app", "zel-helper"}, {"version", "v" + std::to_string(*c.expected)}}));
        }
        for (auto& server : servers) (void)server.kill();
        for (const auto& server : servers) ASSERT_TRUE(eventually([&] { return server.has_exited(); }));
        servers.clear();
        // The cases reuse the same ports, so the next one can bind 4488 only after this one's
        // listeners are gone.
        ASSERT_TRUE(eventually([&] {
            for (const auto& [port, kind] : c.spec)
                if (port_listens(port)) return false;
            return true;
        }));
    }
}

TEST_F(HelperRuntime, ProbeIgnoresProxySettings) {
    // A proxy that does not exist: a probe that used it would find nothing.
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
    ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
    // Waiting for this server uses a plain socket connection, which the proxy variables do not
    // touch; only the probe below is put to the test.
    serve({{4488, "helper"}});
    auto found = zel::find_running_helper();
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("ALL_PROXY");
    // Checked after the variables are cleared, because a failed ASSERT leaves the test at once and
    // would leave them set for the tests that follow.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->port, 4488);
}

// --- starting and stopping -------------------------------------------------------------

TEST_F(HelperRuntime, HelperStartedElsewhereIsUsedNotStartedAgainAndSurvivesStop) {
    // The script is installed so that a start would be possible. An empty record below then comes
    // from the helper that already answers, not from a missing script.
    install_fixture();
    serve({{4488, "helper"}});
    zel::helper_keep_flag = true;
    EXPECT_TRUE(zel::spawn_helper(proc, paths).has_value());
    // The start reports success but holds no child: the running helper is used without being taken
    // over, which is why the stop below cannot end it.
    EXPECT_EQ(held_pid(), std::nullopt);
    std::this_thread::sleep_for(300ms);  // long enough for a wrongly started copy to listen
    // 4488 is taken by the server, so a second helper would have moved on to 4489.
    EXPECT_FALSE(port_listens(4489));

    zel::stop_helper(proc);
    EXPECT_FALSE(zel::helper_keep_flag);
    std::this_thread::sleep_for(100ms);
    // Stopping turns the keep flag off but ends only a child in the record, so this process must
    // outlive it.
    EXPECT_FALSE(servers.front().has_exited());
    auto found = zel::find_running_helper();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->port, 4488);
}

TEST_F(HelperRuntime, SpawnGivesTheChildItsEnvironmentFolderAndLog) {
    install_fixture();
    // The child gets the application's own environment, with the helper variables
    // replaced rather than repeated.
    ::setenv("ZEL_TEST_HELPER_VERSION", "7.7.7", 1);
    ::setenv("ZEL_HELPER_MANAGED", "someone-else", 1);
    ::setenv("ZEL_HELPER_SUPERVISED", "1", 1);
    // A descriptor this process leaves open across exec must still not reach the child.
    int leaked = ::open((root / "app").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(leaked, 0);
    auto started = zel::spawn_helper(proc, paths);
    ::close(leaked);
    ::unsetenv("ZEL_TEST_HELPER_VERSION");
    ::unsetenv("ZEL_HELPER_MANAGED");
    ::unsetenv("ZEL_HELPER_SUPERVISED");
    ASSERT_TRUE(started.has_value()) << started.error().message;
    auto pid = held_pid();
    ASSERT_TRUE(pid.has_value());

    auto found = wait_for_helper();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->port, 4488);
    // The version comes from a variable set in this process just before the start, so seeing 7.7.7
    // shows that the application's environment reached the child.
    EXPECT_EQ(found->health, nlohmann::json({{"app", "zel-helper"}, {"version", "7.7.7"}}));

    auto env_text = http_get(found->port, "/env");
    ASSERT_TRUE(env_text.has_value());
    auto report = shell::parse_json(*env_text);
    ASSERT_TRUE(report.has_value());
    auto node = zel::find_node(paths);
    // The process that answers on the port is the very one in the record, not another helper that
    // happens to be running.
    EXPECT_EQ((*report)["pid"], *pid);
    // The child reports resolved paths, so the expected ones are made canonical too; a symbolic
    // link on the way would otherwise make equal folders differ.
    EXPECT_EQ((*report)["cwd"], fs::canonical(helper_home()).string());
    EXPECT_EQ((*report)["argv"][0], fs::canonical(*node).string());
    EXPECT_EQ((*report)["argv"][1], fs::canonical(entry_script()).string());
    EXPECT_EQ((*report)["env"], nlohmann::json({{"PATH", zel::child_path_list(*node, paths)},
                                                {"ZEL_HELPER_MANAGED", "zel-connect"},
                                                {"ZEL_HELPER_SUPERVISED", "0"}}));
    // Order matters in PATH: the folder of the chosen Node.js comes first, ahead of any other
    // installation, and the helper's bundled ffmpeg folder second.
    EXPECT_TRUE((*report)["env"]["PATH"].get<std::string>().starts_with(node->parent_path().string() + ":" +
                                                                        (helper_home() / "node_modules" / "ffmpeg-static").string() + ":"));

    // A session of its own, standard input from the null device, output into the log
    // folder that the start created.
    std::ifstream stat("/proc/" + std::to_string(*pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Skips past the command name as process_state does, so the fields read are state, parent,
    // process group and session.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    char state;
    long parent, group, session;
    fields >> state >> parent >> group >> session;
    // A session id equal to the process id means that the child leads its own session, so signals
    // from this process's terminal do not reach it.
    EXPECT_EQ(session, long(*pid));
    // The child is a direct one, with no process in between, so this process is the one that has
    // to collect it.
    EXPECT_EQ(parent, long(::getpid()));
    auto fd_target = [&](int fd) { return fs::read_symlink("/proc/" + std::to_string(*pid) + "/fd/" + std::to_string(fd)); };
    EXPECT_EQ(fd_target(0), "/dev/null");
    EXPECT_EQ(fd_target(1), log_file());
    EXPECT_EQ(fd_target(2), log_file());
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(*pid) + "/fd")) {
        // The child may close a descriptor while the folder is being listed. With an error code
        // the read then gives an empty path, where the other overload would throw.
        std::error_code ec;
        EXPECT_NE(fs::read_symlink(entry.path(), ec), root / "app") << "descriptor " << entry.path().filename();
    }
    // The helper can answer its port before its line has reached the log file, so the text is
    // awaited.
    EXPECT_TRUE(eventually([&] { return read_text(log_file()).contains("listening on 127.0.0.1:4488"); }));
}

TEST_F(HelperRuntime, LogIsAppendedWithBothOutputsAndTheExitedChildIsCollected) {
    install_script(short_lived_script);
    fs::create_directories(log_file().parent_path());
    // Earlier content shows whether a start appends or truncates.
    std::ofstream(log_file(), std::ios::binary) << "earlier run\n";
    ASSERT_TRUE(zel::spawn_helper(proc, paths).has_value());
    auto pid = held_pid();
    ASSERT_TRUE(pid.has_value());
    // Gone from the process table altogether: it exited and was collected, though
    // nobody waited for it and the record still holds its handle.
    EXPECT_TRUE(eventually([&] { return process_state(pid_t(*pid)) == 0; })) << "state " << process_state(pid_t(*pid));
    {
        std::lock_guard lock(proc.mutex);
        // An exited child stays in the record: its exit is noticed, but the handle is not removed.
        EXPECT_TRUE(proc.child->process.has_exited());
    }
    // Read after the child has ended, so both lines must be in the file by now.
    auto log = read_text(log_file());
    EXPECT_TRUE(log.starts_with("earlier run\n")) << log;
    EXPECT_TRUE(log.contains("out line\n")) << log;
    EXPECT_TRUE(log.contains("err line\n")) << log;
    EXPECT_EQ(zombie_children(), std::vector<pid_t>{});
}

// A log past 10 MiB at a helper start is kept as "helper.log.1" (replacing an older one)
// and the helper writes a new file; up to the limit every start appends. The large logs
// are sparse files, so the cases cost no disk space.
TEST_F(HelperRuntime, LogOverTenMebibytesIsSetAsideAtTheNextStart) {
    constexpr std::uintmax_t limit = 10 * 1024 * 1024;
    // The two output lines are 9 bytes each, so a run adds exactly 18 bytes; the size checks below
    // depend on that.
    const std::string head = "earlier run\n", output = "out line\nerr line\n";
    const fs::path older = log_file().parent_path() / "helper.log.1";
    // The rows surround the limit of 10485760 bytes: that size still appends, and 10485761 is the
    // first to be set aside.
    struct {
        const char* name;
        std::uintmax_t size;
        bool older_exists;
        bool set_aside;
    } cases[] = {
        {"well under the limit", 100, false, false},
        {"exactly at the limit", limit, true, false},
        {"one byte over the limit", limit + 1, false, true},
        {"over the limit, replacing an older log", 3 * limit, true, true},
    };
    install_script(short_lived_script);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty log folder, so that a file set aside by an earlier row
        // cannot pass for this one's.
        fs::remove_all(log_file().parent_path());
        helper_test::write_text(log_file(), head);
        // Extends the file with zero bytes behind the head line. With size 100 that is 12 bytes of
        // text and 88 zeros.
        fs::resize_file(log_file(), c.size);
        if (c.older_exists) helper_test::write_text(older, "oldest run\n");

        ASSERT_TRUE(zel::spawn_helper(proc, paths).has_value());
        auto pid = held_pid();
        ASSERT_TRUE(pid.has_value());
        // Both output lines must be written before sizes are compared, so the child has to be gone
        // first.
        ASSERT_TRUE(eventually([&] { return process_state(pid_t(*pid)) == 0; }));

        // Reads only as many bytes as the head line has, not the whole file of up to 30 MiB. If
        // the file cannot be opened the buffer stays zeroed and the comparison fails.
        auto starts_with_head = [&](const fs::path& file) {
            std::string first(head.size(), '\0');
            std::ifstream(file, std::ios::binary).read(first.data(), std::streamsize(first.size()));
            return first == head;
        };
        if (c.set_aside) {
            ASSERT_TRUE(fs::exists(older));
            // Size and first line together show that the old log was moved as a whole, with no
            // output of the new run added to it.
            EXPECT_EQ(fs::file_size(older), c.size);
            EXPECT_TRUE(starts_with_head(older));
            auto log = read_text(log_file());
            EXPECT_TRUE(log.contains("out line\n") && log.contains("err line\n")) << log;
            // Exactly 18 bytes: the new log carries nothing over from the old one.
            EXPECT_EQ(log.size(), output.size()) << log;
            // The new log is readable and writable by its owner alone, mode 0600.
            EXPECT_EQ(fs::status(log_file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        } else {
            // At the limit the result is 10485760 + 18 = 10485778 bytes. A log may pass the limit
            // during a run, because its size matters only at a start.
            EXPECT_EQ(fs::file_size(log_file()), c.size + output.size());
            EXPECT_TRUE(starts_with_head(log_file()));
            // Without a set-aside an older log is neither created, removed nor overwritten.
            EXPECT_EQ(fs::exists(older), c.older_exists);
            if (c.older_exists) {
                EXPECT_EQ(read_text(older), "oldest run\n");
            }
        }
    }
}

TEST_F(HelperRuntime, WithoutALogTheHelperStillStarts) {
    // The log folder's place is taken by a file, so neither folder nor log can be made.
    fs::create_directories(root / "state");
    std::ofstream(root / "state" / "logs") << "not a folder";
    install_fixture();
    ASSERT_TRUE(zel::spawn_helper(proc, paths).has_value());
    auto pid = held_pid();
    ASSERT_TRUE(pid.has_value());
    EXPECT_TRUE(wait_for_helper().has_value());
    // Output falls back to the null device when no log can be opened; a missing log must not keep
    // the helper from running.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(*pid) + "/fd/1"), "/dev/null");
}

TEST_F(HelperRuntime, SpawnFailuresGiveTheirTexts) {
    struct {
        const char* name;
        // Prepares one failure by changing a copy of the paths, the files on disk, or both. The
        // rows follow the order of the checks, each satisfying the earlier ones so that the start
        // gets as far as its own.
        std::function<void(zel::HelperPaths&)> arrange;
        const char* expected;
    } cases[] = {
        {"no data folder", [](zel::HelperPaths& p) { p.data_dir.reset(); },
         "Không tìm thấy thư mục dữ liệu của app"},
        {"entry script missing", [](zel::HelperPaths&) {}, "Chưa cài ZEL Helper trong app"},
        {"no Node.js anywhere",
         [this](zel::HelperPaths& p) {
             install_fixture();
             // With the search path and the usual folders cleared, and the bundled location
             // emptied by the loop, no place to find Node.js remains.
             p.path_variable.reset();
             p.common_node_folders.clear();
         },
         "Không tìm thấy Node.js"},
        {"Node.js that cannot be run",
         [this](zel::HelperPaths&) {
             install_fixture();
             auto node = root / "app" / "resources" / "node" / "bin" / "node";
             fs::create_directories(node.parent_path());
             std::ofstream(node) << "not a program";
             // Without the execute bit exec fails with "Permission denied". The text also shows
             // that the lookup accepted this file, since a rejected one would have led elsewhere.
             fs::permissions(node, fs::perms::owner_read | fs::perms::owner_write);
         },
         "Không bật được ZEL Helper: Permission denied"},
        {"Node.js that is not a program",
         [this](zel::HelperPaths&) {
             install_fixture();
             auto node = root / "app" / "resources" / "node" / "node";
             fs::create_directories(node.parent_path());
             std::ofstream(node) << "neither a program nor a script";
             // Here the execute bit is set, but the content has neither a known binary format nor
             // a "#!" line, so exec itself gives "Exec format error".
             fs::permissions(node, fs::perms::owner_all);
         },
         "Không bật được ZEL Helper: Exec format error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears both trees so that nothing carries over, such as a script that would make a later
        // case count as installed or a false Node.js that would be found first.
        fs::remove_all(root / "data");
        fs::remove_all(root / "app");
        auto p = paths;
        c.arrange(p);
        auto result = zel::spawn_helper(proc, p);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, c.expected);
        // A failed start must leave the record empty, or a later stop or supervision round would
        // act on a child that does not exist.
        EXPECT_EQ(held_pid(), std::nullopt);
    }
    // The children whose exec failed were collected too.
    EXPECT_TRUE(eventually([] { return zombie_children().empty(); }));
}

TEST_F(HelperRuntime, StopEndsTheHeldHelperWithoutLeavingAZombie) {
    install_fixture();
    zel::helper_keep_flag = true;
    ASSERT_TRUE(zel::spawn_helper(proc, paths).has_value());
    auto pid = held_pid();
    // Waits until the helper answers, so that the stop acts on a fully running process and the
    // empty probe afterwards means something.
    ASSERT_TRUE(wait_for_helper().has_value());
    zel::stop_helper(proc);
    EXPECT_FALSE(zel::helper_keep_flag);
    EXPECT_EQ(held_pid(), std::nullopt);
    EXPECT_TRUE(eventually([&] { return process_state(pid_t(*pid)) == 0; }));
    EXPECT_EQ(zel::find_running_helper(), std::nullopt);
    EXPECT_EQ(zombie_children(), std::vector<pid_t>{});
}

TEST_F(HelperRuntime, StopWithNothingHeldChangesOnlyTheKeepFlag) {
    // Tried with both values, so that a stop that set the installing flag to a fixed value would
    // be caught.
    for (bool installing : {false, true}) {
        zel::helper_keep_flag = true;
        zel::helper_installing_flag = installing;
        zel::stop_helper(proc);
        EXPECT_FALSE(zel::helper_keep_flag);
        EXPECT_EQ(zel::helper_installing_flag, installing);
        EXPECT_EQ(held_pid(), std::nullopt);
    }
}

TEST_F(HelperRuntime, StartUpStartsOnlyAnInstalledSilentHelper) {
    // Not installed: nothing happens.
    zel::start_silent_helper(proc, paths);
    EXPECT_FALSE(zel::helper_keep_flag);
    EXPECT_EQ(held_pid(), std::nullopt);

    // Installed, but a helper answers already: the keep flag stays off.
    install_fixture();
    serve({{4490, "helper"}});
    zel::start_silent_helper(proc, paths);
    EXPECT_FALSE(zel::helper_keep_flag);
    EXPECT_EQ(held_pid(), std::nullopt);
    (void)servers.front().kill();
    // The next call probes first, so the killed server must be off its port, or it could still be
    // taken for a running helper.
    ASSERT_TRUE(eventually([] { return !port_listens(4490); }));

    // Installed and silent: started and wanted.
    zel::start_silent_helper(proc, paths);
    EXPECT_TRUE(zel::helper_keep_flag);
    EXPECT_TRUE(held_pid().has_value());
    EXPECT_TRUE(wait_for_helper().has_value());
}

// --- supervision -----------------------------------------------------------------------

constexpr zel::SupervisorTiming quick{.period = 150ms, .misses_before_restart = 3};

TEST_F(HelperRuntime, SupervisorRestartsAKilledHelper) {
    install_fixture();
    zel::helper_keep_flag = true;
    ASSERT_TRUE(zel::spawn_helper(proc, paths).has_value());
    // Kept as a copy, because the restart replaces the child in the record and this id is needed
    // to recognise the change.
    auto first = *held_pid();
    ASSERT_TRUE(wait_for_helper().has_value());
    // The jthread requests a stop and joins when the test body ends, also after a failed ASSERT,
    // so the supervisor is finished before TearDown touches the record. Three misses 150 ms apart
    // put the restart at roughly 450 ms plus probe time.
    std::jthread supervisor([&](std::stop_token stop) { zel::supervise_helper(proc, paths, quick, stop); });

    ::kill(pid_t(first), SIGKILL);
    ASSERT_TRUE(eventually([&] { return held_pid() && *held_pid() != first; }));
    auto found = wait_for_helper();
    ASSERT_TRUE(found.has_value());
    // The killed process has released 4488, so the replacement gets the same port again.
    EXPECT_EQ(found->port, 4488);
    EXPECT_EQ(process_state(pid_t(first)), 0);
}

TEST_F(HelperRuntime, SupervisorStartsASecondHelperBesideAHungOne) {
    install_fixture();
    zel::helper_keep_flag = true;
    ASSERT_TRUE(zel::spawn_helper(proc, paths).has_value());
    auto first = *held_pid();
    ASSERT_TRUE(wait_for_helper().has_value());
    // Noted before the supervisor runs: once the record holds the second helper, stopping it no
    // longer reaches this one, and TearDown needs the id to end it.
    strays.push_back(pid_t(first));
    // Stopped, the process keeps its port and accepts connections but never answers.
    ::kill(pid_t(first), SIGSTOP);
    std::jthread supervisor([&](std::stop_token stop) { zel::supervise_helper(proc, paths, quick, stop); });

    // Given 30 seconds because each probe has to wait out the hung port before it counts as a
    // miss.
    ASSERT_TRUE(eventually([&] { return held_pid() && *held_pid() != first; }, 30s));
    auto found = wait_for_helper();
    ASSERT_TRUE(found.has_value());
    // The stopped process still holds 4488, so the second helper has to take the next port.
    EXPECT_EQ(found->port, 4489);
    // 'T' is the stopped state; 0, 'Z' or a running state would mean that the supervisor had
    // killed or resumed it.
    EXPECT_EQ(process_state(pid_t(first)), 'T') << "the hung helper was not left alone";
}

TEST_F(HelperRuntime, SupervisorPausesWhileInstalling) {
    install_fixture();
    serve({{4488, "count"}});  // counts health probes, never qualifies
    zel::helper_keep_flag = true;
    zel::helper_installing_flag = true;
    // A longer period leaves time to read the count before the next probe.
    constexpr zel::SupervisorTiming timing{.period = 400ms, .misses_before_restart = 3};
    std::jthread supervisor([&](std::stop_token stop) { zel::supervise_helper(proc, paths, timing, stop); });

    // Six periods are 2400 ms, twice the 1200 ms in which three misses would have led to a start.
    std::this_thread::sleep_for(timing.period * 6);
    // Reading "/count" does not raise the number, which grows only with requests to "/health".
    EXPECT_EQ(http_get(4488, "/count"), "0");
    EXPECT_EQ(held_pid(), std::nullopt);

    // Once the installation is over the count starts from zero: three failed probes,
    // then the start, whose own probe is the fourth.
    zel::helper_installing_flag = false;
    ASSERT_TRUE(eventually([&] { return held_pid().has_value(); }));
    // Stopped and joined before the count is read, because further rounds would go on probing and
    // raise it above four.
    supervisor.request_stop();
    supervisor.join();
    EXPECT_EQ(http_get(4488, "/count"), "4");
    // Comes after the count was read, since this wait sends health probes of its own to 4488.
    auto found = wait_for_helper();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->port, 4489);
}

TEST_F(HelperRuntime, SupervisorDoesNothingWhileTheHelperIsNotWanted) {
    install_fixture();
    serve({{4488, "count"}});
    std::jthread supervisor([&](std::stop_token stop) { zel::supervise_helper(proc, paths, quick, stop); });
    // Eight periods are 1200 ms, well past the three misses that would start a helper if the keep
    // flag were on.
    std::this_thread::sleep_for(quick.period * 8);
    EXPECT_EQ(http_get(4488, "/count"), "0");
    EXPECT_EQ(held_pid(), std::nullopt);
}

// --- the commands ----------------------------------------------------------------------

// The helper commands through the real command table, on an application core without
// a display whose folders live below the test's own.
class HelperCommands : public HelperRuntime {
protected:
    void SetUp() override {
        HelperRuntime::SetUp();
        for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "HOME", "USERPROFILE", "ZEL_STUDIO_DATA"}) {
            if (const char* value = std::getenv(name)) saved[name] = value;
            ::unsetenv(name);
        }
        ::setenv("XDG_DATA_HOME", (root / "xdg-data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root / "xdg-state").c_str(), 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
        core = std::make_shared<shell::detail::AppCore>();
        core->options = {.id = "com.kestrovane.connect", .name = "ZEL Connect", .version = "0.0.0"};
        core->runtime = std::make_unique<runtime::Runtime>(1);
        core->states.emplace<zel::HelperProc>();
        app_paths = zel::helper_paths(shell::AppHandle(core));
    }
    void TearDown() override {
        zel::stop_helper(*core->states.get<zel::HelperProc>());
        core->runtime->blocking_pool().shutdown();
        for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "HOME", "USERPROFILE", "ZEL_STUDIO_DATA"}) {
            if (saved.contains(name))
                ::setenv(name, saved[name].c_str(), 1);
            else
                ::unsetenv(name);
        }
        HelperRuntime::TearDown();
    }

    // The reply together with whether it was there as soon as dispatching returned, which tells
    // commands answered on the calling thread from those handed to the pool.
    struct Result {
        shell::Reply reply;
        bool answered_inline;
    };
    Result call(std::string command, std::string body = "{}") {
        // Shared with the responder, because a late answer may arrive after call has given up, and
        // the promise must still exist then.
        auto answer = std::make_shared<std::promise<shell::Reply>>();
        auto future = answer->get_future();
        shell::Responder reply([answer](shell::Reply r) { answer->set_value(std::move(r)); });
        shell::Invocation invocation{.operation = std::move(command), .origin = "https://app.zel.test",
                                     .window = "main", .body = std::move(body)};
        EXPECT_TRUE(zel::dispatch_command(shell::AppHandle(core), invocation, reply));
        // A wait of zero only looks: the future is ready here if the command answered while being
        // dispatched.
        bool answered_inline = future.wait_for(0s) == std::future_status::ready;
        // An answer that does not come within 20 seconds becomes a reply with status 0, so the
        // test fails on its checks and does not block.
        if (future.wait_for(20s) != std::future_status::ready) return {{0, "", "no answer"}, false};
        return {future.get(), answered_inline};
    }
    // Uses the data folder the application derived, which differs from the one install_fixture
    // fills. The copy does not overwrite and throws if the file exists, so call it once per test.
    void install_app_fixture() {
        auto entry = *app_paths.data_dir / "helper" / "helper" / "index.mjs";
        fs::create_directories(entry.parent_path());
        fs::copy_file(fixture_helper, entry);
    }
    // Builds the exact text of a status reply, with keys in alphabetical order and no spaces.
    // running is inserted as raw JSON: "null" gives "running":null, and an object must be passed
    // already serialised. A Node.js must be found, as its path is part of the text.
    std::string status_text(std::string running, bool managed, bool installed, bool keep, bool legacy = false) {
        auto node = zel::find_node(app_paths);
        return R"({"installed":)" + std::string(installed ? "true" : "false") + R"(,"installing":false,"keep":)" +
               (keep ? "true" : "false") + R"(,"legacy":)" + (legacy ? "true" : "false") + R"(,"managed":)" +
               (managed ? "true" : "false") + R"(,"node":)" + nlohmann::json(node->string()).dump() +
               R"(,"running":)" + running + "}";
    }

    std::shared_ptr<shell::detail::AppCore> core;
    zel::HelperPaths app_paths;
    std::map<std::string, std::string> saved;
};

TEST_F(HelperCommands, StatusReportsAHelperStartedElsewhere) {
    auto idle = call("helper_status");
    EXPECT_EQ(idle.reply.status, 200);
    // The status needs a probe of the ports, which can take time, so it must not be answered on
    // the calling thread.
    EXPECT_FALSE(idle.answered_inline);
    EXPECT_EQ(idle.reply.body, status_text("null", false, false, false));

    install_app_fixture();
    // An entry script below the home folder is what makes the status report "legacy"; an empty
    // file is enough.
    fs::create_directories(root / "home" / ".zel-helper" / "helper");
    std::ofstream(root / "home" / ".zel-helper" / "helper" / "index.mjs") << "";
    serve({{4491, "helper-plain"}});
    auto busy = call("helper_status");
    // The server's answer has no version, which appears as null and is not left out. "managed" is
    // false although a helper runs, because the application did not start it.
    EXPECT_EQ(busy.reply.body, status_text(R"({"port":4491,"version":null})", false, true, false, true));
}

TEST_F(HelperCommands, KeepStartsStopsAndRefusesAStringArgument) {
    install_app_fixture();
    // The text "true" is not converted to a boolean: the call is refused with a message naming the
    // argument, before the keep flag is touched.
    auto refused = call("helper_keep", R"({"on":"true"})");
    EXPECT_EQ(refused.reply.status, 400);
    EXPECT_TRUE(refused.reply.body.contains("on")) << refused.reply.body;
    EXPECT_FALSE(zel::helper_keep_flag);

    auto on = call("helper_keep", R"({"on":true})");
    EXPECT_EQ(on.reply.status, 200);
    EXPECT_EQ(on.reply.body, "null");
    EXPECT_TRUE(zel::helper_keep_flag);
    // The reply to the start does not mean that the helper listens yet, so the status is asked for
    // only once a probe succeeds.
    ASSERT_TRUE(wait_for_helper().has_value());
    auto version = R"({"port":4488,"version":"1.0.0-test"})";
    EXPECT_EQ(call("helper_status").reply.body, status_text(version, true, true, true));

    auto off = call("helper_keep", R"({"on":false})");
    EXPECT_EQ(off.reply.body, "null");
    EXPECT_FALSE(zel::helper_keep_flag);
    // The port closes shortly after the kill; a status taken earlier could still find the helper.
    EXPECT_TRUE(eventually([] { return !port_listens(4488); }));
    EXPECT_EQ(call("helper_status").reply.body, status_text("null", false, true, false));
}

TEST_F(HelperCommands, KeepWhileAHelperAnswersStartsNothing) {
    install_app_fixture();
    serve({{4488, "helper"}});
    auto on = call("helper_keep", R"({"on":true})");
    EXPECT_EQ(on.reply.body, "null");
    // The wish to keep a helper is recorded even though nothing had to be started, so supervision
    // can step in if the running one goes away.
    EXPECT_TRUE(zel::helper_keep_flag);
    auto& held = *core->states.get<zel::HelperProc>();
    std::lock_guard lock(held.mutex);
    EXPECT_FALSE(held.child.has_value());
}

TEST_F(HelperCommands, KeepFailsWithTheStartText) {
    auto on = call("helper_keep", R"({"on":true})");
    EXPECT_EQ(on.reply.status, 400);
    // The error body is itself a JSON string, hence the quotes around the text.
    EXPECT_EQ(on.reply.body, R"("Chưa cài ZEL Helper trong app")");
    // The flag stays on after a failed start, so the helper remains wanted; switching it off takes
    // a call with false.
    EXPECT_TRUE(zel::helper_keep_flag);
}

TEST_F(HelperCommands, KeyIsAnsweredInline) {
    const std::string key(64, 'A');
    fs::create_directories(root / "studio");
    std::ofstream(root / "studio" / "settings.json") << R"({"pairKey":")" + key + R"("})";
    ::setenv("ZEL_STUDIO_DATA", (root / "studio").c_str(), 1);
    auto found = call("helper_key");
    // Reading the key needs no probe, so the answer is there before dispatching returns, unlike
    // the status.
    EXPECT_TRUE(found.answered_inline);
    EXPECT_EQ(found.reply.body, "\"" + key + "\"");
    ::setenv("ZEL_STUDIO_DATA", (root / "nowhere").c_str(), 1);
    // The folder named by the variable does not exist, and the missing key is reported as null,
    // not as an error.
    EXPECT_EQ(call("helper_key").reply.body, "null");
}

}  // namespace
