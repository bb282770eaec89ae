// The window shell's page operations as the application assembles them: every grant
// names an operation that exists and that the page script calls, and calls pass the
// real gate before they reach their handlers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <regex>
#include <set>

#include "app/command_table.hpp"
#include "app/permissions.hpp"
#include "platform/files.hpp"
#include "shell/app_core.hpp"
#include "shell/facilities/app_info.hpp"
#include "shell/facilities/dialog.hpp"
#include "shell/facilities/file_system.hpp"
#include "shell/facilities/launch_at_login.hpp"
#include "shell/facilities/opener.hpp"
#include "shell/facilities/os_info.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;

// An application core as the builder makes one, without a display: the facilities are
// initialised, no window exists.
class ShellOperations : public testing::Test {
protected:
    // Builds the core by hand, in order. The config home is redirected first, so that the
    // autostart entry lands in the test folder. The facilities are initialised last, because each
    // receives a handle to the whole core. When an ASSERT fails here, googletest skips the test
    // body but still runs TearDown, which uses the runtime without a check; the runtime is
    // therefore set before the first ASSERT.
    void SetUp() override {
        root = test_support::fresh_test_folder("zel-ops-");
        config_home.emplace("XDG_CONFIG_HOME", root.string());

        core = std::make_shared<shell::detail::AppCore>();
        core->options = {.id = "com.example.app", .name = "Example", .version = "1.2.3"};
        core->runtime = std::make_unique<runtime::Runtime>(1);
        auto registry = zel::make_permission_registry();
        ASSERT_TRUE(registry.has_value());
        core->permissions = *registry;
        // Autostart has a capability text of its own, which is parsed and added on top of what the
        // registry already holds.
        auto capability = shell::Capability::parse(zel::autostart_capability_text());
        ASSERT_TRUE(capability.has_value());
        ASSERT_TRUE(core->permissions->add(*capability).has_value());
        shell::detail::register_core_operations(core->bridge);
        // Kept in a member as well as in the list below, so that a test can call allow() on the
        // very object that serves the file operations.
        files = shell::FileSystem::create();
        // "--an" is the argument for the autostart entry; LaunchAtLoginRoundTrip looks for it at
        // the end of a line in the written file.
        core->facilities = {shell::LaunchAtLogin::create({"--an"}), shell::Opener::create(),
                            shell::OsInformation::create(), shell::Dialogs::create(), files};
        shell::AppHandle app(core);
        for (const auto& facility : core->facilities) ASSERT_TRUE(facility->initialise(app).has_value());
    }
    // The pool is shut down before the folder is deleted; the other way round, a job still running
    // could find its files gone or write into a folder being removed.
    void TearDown() override {
        config_home.reset();
        core->runtime->blocking_pool().shutdown();
        fs::remove_all(root);
    }

    // One call through the gate, as the transport makes it; waits for the answer,
    // which may come from another thread.
    shell::Reply call(std::string operation, std::string body = {}, std::map<std::string, std::string> headers = {},
                      std::string origin = "app://localhost") {
        // Shared between this function and the callback, because the wait below can give up first.
        // A late answer then still finds a live promise, where one on the stack would be gone. A
        // promise takes a single value, so a second reply to the same call would throw
        // std::future_error.
        auto answer = std::make_shared<std::promise<shell::Reply>>();
        auto future = answer->get_future();
        shell::Responder reply([answer](shell::Reply r) { answer->set_value(std::move(r)); });
        core->bridge.handle(shell::AppHandle(core),
                            {.operation = std::move(operation), .origin = std::move(origin), .window = "main",
                             .body = std::move(body), .headers = std::move(headers)},
                            std::move(reply));
        // Status 0 matches no expected status, so an operation that never answers fails its
        // comparison after ten seconds instead of hanging the test run.
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {0, "", "no answer"};
        return future.get();
    }

    // Serves as the config home too, so the autostart entry appears beneath it.
    fs::path root;
    // Optional, so that TearDown can end the override at a chosen moment, before the folder is
    // removed, rather than when the fixture is destroyed.
    std::optional<test_support::ScopedEnv> config_home;
    std::shared_ptr<shell::detail::AppCore> core;
    std::shared_ptr<shell::FileSystem> files;
};

// An event whose payload cannot be written as JSON is not sent, and the sender learns it
// instead of the event vanishing.
TEST_F(ShellOperations, AnEventThatCannotBeWrittenIsRefusedToItsSender) {
    shell::AppHandle app(core);
    // 0xC3 opens a two-byte UTF-8 sequence that is never completed. A JSON string value accepts
    // the bytes as they are; the library objects only when the value is written out, so the
    // failure arises while the event is being sent and not while the payload is built.
    auto sent = app.emit("helper-progress", nlohmann::json(std::string("half a character \xC3")));
    ASSERT_FALSE(sent.has_value());
    EXPECT_NE(sent.error().message.find("helper-progress"), std::string::npos) << sent.error().message;
    // Here the bad byte sits inside an array, so a check of top-level strings alone would miss it;
    // 0xFF never occurs in UTF-8.
    auto targeted = app.emit_to("main", "helper-progress", nlohmann::json::array({std::string("\xFF")}));
    EXPECT_FALSE(targeted.has_value());
}

// A task command that throws is answered with the task-failure text, like any failure.
TEST_F(ShellOperations, AThrowingTaskIsAnsweredWithTheFailure) {
    auto answer = std::make_shared<std::promise<shell::Reply>>();
    auto future = answer->get_future();
    shell::Responder reply([answer](shell::Reply r) { answer->set_value(std::move(r)); });
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. Without
    // it the lambda would be an ordinary function, and the exception would leave the call itself
    // instead of the awaited task.
    zel::TaskHandler throwing = [](zel::Call) -> asio::awaitable<zel::Answer> {
        throw std::runtime_error("the disk is gone");
        co_return zel::Answer::ok();
    };
    zel::Call call{shell::AppHandle(core), {}, {}, "https://app.zel.test", true, std::nullopt};
    core->runtime->spawn(zel::run_command_task(throwing, std::move(call), std::move(reply)));
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto got = future.get();
    EXPECT_GE(got.status, 400);
    // The body is a JSON string, so the quotation marks are part of the expected text.
    EXPECT_EQ(got.body, "\"the task failed: the disk is gone\"");
}

// Checks agreement from both sides: each granted operation must be known to the bridge and appear
// in the page script, and each operation quoted in the script must be known to the bridge.
TEST_F(ShellOperations, GrantsScriptAndHandlersNameTheSameOperations) {
    const std::string script = shell::bridge_scripts("zel-ipc://localhost", core->bridge.seal()).page;
    std::vector<std::string_view> granted(zel::shell_operations.begin(), zel::shell_operations.end());
    // The autostart operations are not in shell_operations, as their grant is a separate
    // capability, so they are added by hand.
    granted.insert(granted.end(), {"autostart:enable", "autostart:disable", "autostart:is-enabled"});
    for (auto operation : granted) {
        EXPECT_TRUE(core->bridge.knows(operation)) << operation << " is granted but nothing handles it";
        EXPECT_NE(script.find("'" + std::string(operation) + "'"), std::string::npos)
            << operation << " is granted but the page script never calls it";
    }
    // Every operation the page script calls exists, granted or not.
    std::regex quoted("'([a-z-]+:[a-z-]+)'");
    // A set, so an operation quoted several times in the script counts once in the comparison of
    // sizes below.
    std::set<std::string> called;
    // The names of the events between the bridge's two halves look alike and are no operations.
    for (std::sregex_iterator it(script.begin(), script.end(), quoted), end; it != end; ++it)
        if (!(*it)[1].str().starts_with("zel-bridge:")) called.insert((*it)[1]);
    // The script also calls operations that are not granted, hence strictly more. This also
    // catches a pattern that matches nothing, for which the loop below would pass without checking
    // a single name.
    EXPECT_GT(called.size(), granted.size());
    for (const auto& operation : called) EXPECT_TRUE(core->bridge.knows(operation)) << operation;
}

TEST_F(ShellOperations, CallsPassTheGateThenTheHandler) {
    struct {
        const char* operation;
        const char* body;
        const char* origin;
        int status;
        std::string answer;  // the reply body; a leading '~' means "contains"
    } cases[] = {
        {"app:name", "", "app://localhost", 200, "\"Example\""},
        {"app:version", "", "https://zel.test", 200, "\"1.2.3\""},
        {"app:identifier", "", "https://www.zel.test", 200, "\"com.example.app\""},
        {"app:package-kind", "", "https://app.zel.test", 200, "null"},
        {"app:shell-version", "", "app://localhost", 200, "\"" + std::string(shell::shell_version) + "\""},
        {"app:name", "", "https://other.zel.test", 403, "\"not allowed: app:name\""},
        {"os:family", "", "https://zel.test", 200, "\"unix\""},
        {"os:type", "", "https://zel.test", 200, "\"linux\""},
        {"os:platform", "", "https://zel.test", 200, "\"linux\""},
        {"os:exe-extension", "", "https://zel.test", 200, "\"\""},
        {"os:arch", "", "http://zel.test", 403, "\"not allowed: os:arch\""},
        // Known, never granted: refused rather than unknown.
        {"dialog:open", "", "app://localhost", 403, "\"not allowed: dialog:open\""},
        {"dialog:message", "", "app://localhost", 403, "\"not allowed: dialog:message\""},
        {"dialog:confirm", "", "app://localhost", 403, "\"not allowed: dialog:confirm\""},
        {"fs:read-file", "", "app://localhost", 403, "\"not allowed: fs:read-file\""},
        {"window:set-size", "", "app://localhost", 403, "\"not allowed: window:set-size\""},
        {"window:show", "", "app://localhost", 403, "\"not allowed: window:show\""},
        {"window:hide", "", "app://localhost", 403, "\"not allowed: window:hide\""},
        {"window:close", "", "app://localhost", 403, "\"not allowed: window:close\""},
        {"deep-link:register", "", "app://localhost", 403, "\"not allowed: deep-link:register\""},
        {"updater:check", "", "app://localhost", 403, "\"not allowed: updater:check\""},
        {"fs:open", "", "app://localhost", 404, "\"unknown command: fs:open\""},
        {"autostart:is-enabled", "", "https://www.zel.test", 403, "\"not allowed: autostart:is-enabled\""},
        // Arguments are the handler's to check.
        {"opener:open-url", R"({"url":"file:///etc/passwd"})", "https://zel.test", 400,
         "~only http, https, mailto and tel links are opened"},
        {"opener:open-url", R"({"url":"zel://app/x"})", "https://zel.test", 400, "~refusing to open zel://app/x"},
        {"opener:open-url", R"({"url":5})", "https://zel.test", 400, "\"invalid argument `url`: expected a string\""},
        {"opener:reveal-item", R"({"path":"etc/passwd"})", "https://zel.test", 400, "~the path is not absolute"},
        {"opener:reveal-item", R"({"path":"/no/such/file"})", "https://zel.test", 400, "~there is no such file"},
        {"opener:reveal-item", "[1", "https://zel.test", 400, "~invalid arguments"},
        {"dialog:save", R"({"title":1})", "https://zel.test", 400, "\"invalid argument `title`: expected a string\""},
        // Every operation reads its arguments with the one decoder, so a missing key or a
        // payload that is not an object is refused in the same words everywhere.
        {"opener:open-url", "{}", "https://zel.test", 400, "\"invalid argument `url`: missing\""},
        {"opener:reveal-item", "[]", "https://zel.test", 400,
         "\"invalid argument `path`: the arguments are not a JSON object\""},
        {"dialog:save", "[]", "https://zel.test", 400,
         "\"invalid argument `title`: the arguments are not a JSON object\""},
        {"event:listen", "{}", "https://zel.test", 400, "\"invalid argument `event`: missing\""},
        {"event:emit", R"({"event":7})", "https://zel.test", 400, "\"invalid argument `event`: expected a string\""},
        {"event:emit", R"({"event":"a b"})", "https://zel.test", 400, "\"invalid event name\""},
        {"event:emit-to", R"({"event":"tick"})", "https://zel.test", 400, "\"invalid argument `target`: missing\""},
        {"event:emit", R"({"event":"tick","payload":[1]})", "https://zel.test", 200, "null"},
        {"window:is-visible", "", "app://localhost", 400, "\"the calling window is gone\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + c.body + " from " + c.origin);
        auto reply = call(c.operation, c.body, {}, c.origin);
        EXPECT_EQ(reply.status, c.status);
        // The marker is cut off before the search, so "~the path is not absolute" looks for "the
        // path is not absolute". It cannot be confused with a whole reply, since those in the
        // table are JSON and begin with a quotation mark or are null.
        if (c.answer.starts_with('~')) {
            EXPECT_NE(reply.body.find(c.answer.substr(1)), std::string::npos) << reply.body;
        } else {
            EXPECT_EQ(reply.body, c.answer);
        }
    }
}

// Takes one path through the states that matter: refused before it is allowed, written once
// allowed, then three bad headers, after which the file must still hold the first content.
TEST_F(ShellOperations, WriteFileReachesOnlyTheChosenFile) {
    // The spaces and the '#' have to be escaped in the header, so a handler that skipped the
    // decoding would look for a different file.
    const fs::path chosen = root / "my report #1.txt";
    // With nullopt the header is left out altogether, which is a different case from a header that
    // cannot be decoded.
    auto write = [&](std::optional<std::string> header, std::string bytes) {
        std::map<std::string, std::string> headers;
        if (header) headers["x-path"] = *header;
        return call("fs:write-file", std::move(bytes), std::move(headers), "https://app.zel.test");
    };
    // As the page script sends it: encodeURIComponent of the path.
    std::string encoded;
    // The bytes are read as unsigned char because std::isalnum is undefined for negative values,
    // and because %02X would print a negative char as eight digits. A space (0x20) becomes "%20",
    // '#' becomes "%23", and '/' becomes "%2F" since it is not among the characters kept.
    for (unsigned char c : chosen.string()) {
        if (std::isalnum(c) || std::string_view("-_.!~*'()").find(char(c)) != std::string_view::npos)
            encoded.push_back(char(c));
        else {
            // Room for '%', two hexadecimal digits and the terminating zero.
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            encoded += escape;
        }
    }
    EXPECT_EQ(write(encoded, "x").status, 400) << "nothing is chosen yet";
    EXPECT_FALSE(fs::exists(chosen));
    files->allow(chosen);
    // The length is given because the content holds a zero byte: 5 bytes, the zero and 8 more make
    // 14. Built from the literal alone, the string would stop after "bytes", and the test would
    // not show that binary content survives.
    auto reply = write(encoded, std::string("bytes\0and more", 14));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, "null");
    EXPECT_EQ(platform::read_file(chosen).value_or(""), std::string("bytes\0and more", 14));
    EXPECT_EQ(write(std::nullopt, "x").body, "\"missing header `x-path`\"");
    EXPECT_EQ(write("%zz", "x").status, 400);
    // Decoded, this is the allowed path followed by "/../other.txt". It begins with the chosen
    // path but names something else, so comparing only the beginning would let it through.
    EXPECT_EQ(write(encoded + "%2F..%2Fother.txt", "x").status, 400);
    EXPECT_EQ(platform::read_file(chosen).value_or(""), std::string("bytes\0and more", 14));
}

// Goes from off to on and back to off, comparing the operation's answer with the file on disk at
// each change, so that the reported state cannot drift from the real one.
TEST_F(ShellOperations, LaunchAtLoginRoundTrip) {
    const fs::path entry = root / "autostart" / "com.example.app.desktop";
    EXPECT_EQ(call("autostart:is-enabled").body, "false");
    EXPECT_EQ(call("autostart:enable", "", {}, "https://app.zel.test").body, "null");
    auto text = platform::read_file(entry);
    ASSERT_TRUE(text.has_value());
    // The line feeds on both sides make this match a whole line; a longer name such as "Example2"
    // would not pass.
    EXPECT_NE(text->find("\nName=Example\n"), std::string::npos) << *text;
    EXPECT_NE(text->find(" --an\n"), std::string::npos) << *text;
    EXPECT_EQ(call("autostart:is-enabled").body, "true");
    EXPECT_EQ(call("autostart:disable").body, "null");
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(call("autostart:is-enabled").body, "false");
}

}  // namespace

// Two Bridge objects in one process stand for two processes. A content type counts as sealed only
// if it ends in ";seal=" and the bridge's own token: 31 characters of it, one character too many,
// a parameter after it or a space before "seal" each make it unsealed.
TEST(BridgeSeal, OnlyThisProcesssTokenAsTheLastParameterOpensTheBody) {
    shell::Bridge bridge, other;
    const std::string& seal = bridge.seal();
    // ASSERT, because the rows below cut the token to 31 characters, which is one too few only if
    // its length is 32.
    ASSERT_EQ(seal.size(), 32u);
    EXPECT_NE(seal, other.seal()) << "every process draws its own";
    struct {
        std::string content_type;
        bool sealed;
    } cases[] = {
        {"text/plain;charset=UTF-8;seal=" + seal, true},
        {"application/octet-stream;seal=" + seal, true},
        {"text/plain;charset=UTF-8", false},
        {"text/plain;seal=" + other.seal(), false},
        {"text/plain;seal=" + seal.substr(0, 31), false},
        {"text/plain;seal=" + seal + "0", false},
        {"text/plain;seal=" + seal + ";seal=x", false},
        {"text/plain; seal=" + seal, false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(bridge.sealed(c.content_type), c.sealed) << c.content_type;
}
