// The helper_http command against real ZEL Helper stand-ins (Node.js processes on the
// loopback interface). Runs inside tests/netns.sh, so the helper ports are our own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "helper/helper_http_command.hpp"
#include "helper/http_message.hpp"
#include "runtime/runtime.hpp"

extern char** environ;

namespace {

using namespace zel::forwarding;
using namespace std::string_literals;

// One reference helper process, started with Node.js and ended when the object goes.
class ReferenceHelper {
public:
    // Starts the fixture; `port` empty lets it take the first free helper port.
    static std::unique_ptr<ReferenceHelper> start(std::optional<int> port) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return nullptr;
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("ZEL_TEST_HELPER_")) env_text.emplace_back(*e);
        if (port) env_text.push_back("ZEL_TEST_HELPER_PORT=" + std::to_string(*port));
        std::vector<char*> env;
        for (auto& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);
        std::string script = ZEL_TEST_FIXTURES_DIR "/helper/index.mjs";
        std::string node = "node";
        char* argv[] = {node.data(), script.data(), nullptr};
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            // The helper must not outlive a test binary that crashes: it would keep its
            // port and the output pipe of whoever ran the tests.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            dup2(out[1], STDOUT_FILENO);
            execvpe(argv[0], argv, env.data());
            _exit(127);
        }
        close(out[1]);
        if (pid < 0) {
            close(out[0]);
            return nullptr;
        }
        auto helper = std::unique_ptr<ReferenceHelper>(new ReferenceHelper(pid, out[0]));
        if (!helper->wait_until_listening()) return nullptr;
        return helper;
    }

    ~ReferenceHelper() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(stdout_);
    }

    int port() const { return port_; }

private:
    ReferenceHelper(pid_t pid, int out) : pid_(pid), stdout_(out) {}

    bool wait_until_listening() {
        std::string line;
        const std::string_view marker = "listening on 127.0.0.1:";
        while (line.find('\n') == std::string::npos) {
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0) return false;
            char buffer[256];
            ssize_t n = read(stdout_, buffer, sizeof buffer);
            if (n <= 0) return false;
            line.append(buffer, std::size_t(n));
        }
        auto at = line.find(marker);
        if (at == std::string::npos) return false;
        port_ = std::atoi(line.c_str() + at + marker.size());
        return true;
    }

    pid_t pid_;
    int stdout_;
    int port_ = 0;
};

// What the page receives for one call.
struct PageAnswer {
    std::optional<std::string> failure;
    std::string bytes;
    std::string meta;
    int status = 0;
    nlohmann::json headers;
    std::string body;
    nlohmann::json echo;  // the body as JSON, when it is JSON
};

class HelperForward : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The default start takes the first free port, 4488; the others ask for theirs.
        first_ = ReferenceHelper::start(std::nullopt);
        ASSERT_TRUE(first_);
        ASSERT_EQ(first_->port(), 4488);
        middle_ = ReferenceHelper::start(4490);
        last_ = ReferenceHelper::start(4496);
        ASSERT_TRUE(middle_ && last_);
        runtime_ = std::make_unique<runtime::Runtime>(2);
    }
    static void TearDownTestSuite() {
        runtime_.reset();
        first_.reset();
        middle_.reset();
        last_.reset();
    }

    static std::future<PageAnswer> start_call(std::map<std::string, std::string> headers, std::string body = {},
                                              ForwardLimits limits = {}) {
        auto done = std::make_shared<std::promise<PageAnswer>>();
        auto result = done->get_future();
        auto task = [headers = std::move(headers), body = std::move(body), limits,
                     done]() mutable -> asio::awaitable<void> {
            zel::Answer answer = co_await forward_invocation(*runtime_, std::move(headers), std::move(body), limits);
            done->set_value(to_page(std::move(answer)));
        };
        runtime_->spawn(std::move(task));
        return result;
    }

    static PageAnswer call(std::map<std::string, std::string> headers, std::string body = {},
                           ForwardLimits limits = {}) {
        return start_call(std::move(headers), std::move(body), limits).get();
    }

    static PageAnswer get(const std::string& url, std::string headers_json = {}) {
        std::map<std::string, std::string> headers{{"x-zelh-url", url}};
        if (!headers_json.empty()) headers["x-zelh-headers"] = headers_json;
        return call(std::move(headers));
    }

    static PageAnswer to_page(zel::Answer answer) {
        PageAnswer page;
        if (answer.kind == zel::Answer::Kind::failure) {
            page.failure = answer.value.get<std::string>();
            return page;
        }
        EXPECT_EQ(answer.kind, zel::Answer::Kind::bytes);
        page.bytes = std::move(answer.bytes);
        if (page.bytes.size() < 4) {
            ADD_FAILURE() << "answer shorter than its length prefix";
            return page;
        }
        std::size_t n = 0;
        for (int i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(page.bytes[i]);
        page.meta = page.bytes.substr(4, n);
        page.body = page.bytes.substr(4 + n);
        auto meta = nlohmann::json::parse(page.meta, nullptr, false);
        EXPECT_FALSE(meta.is_discarded()) << page.meta;
        if (meta.is_discarded()) return page;
        page.status = meta.value("status", 0);
        page.headers = meta.value("headers", nlohmann::json::object());
        page.echo = nlohmann::json::parse(page.body, nullptr, false);
        return page;
    }

    // The header names the helper received, in lower case and in order.
    static std::vector<std::string> received_names(const PageAnswer& page) {
        std::vector<std::string> names;
        for (const auto& pair : page.echo.value("rawHeaders", nlohmann::json::array())) {
            std::string name = pair[0];
            std::ranges::transform(name, name.begin(), [](char c) { return char(std::tolower(c)); });
            names.push_back(name);
        }
        return names;
    }

    static std::string base64_decode(const std::string& text) {
        static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        unsigned value = 0;
        int bits = 0;
        for (char c : text) {
            auto at = alphabet.find(c);
            if (at == std::string::npos) break;
            value = value << 6 | unsigned(at);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(char((value >> bits) & 0xFF));
            }
        }
        return out;
    }

    static void expect_text_answer(const PageAnswer& page, int status, std::string_view text_start) {
        ASSERT_FALSE(page.failure) << *page.failure;
        EXPECT_EQ(page.status, status);
        EXPECT_EQ(page.headers, nlohmann::json({{"content-type", "text/plain; charset=utf-8"}}));
        EXPECT_TRUE(page.body.starts_with(text_start)) << page.body;
    }

    static inline std::unique_ptr<ReferenceHelper> first_, middle_, last_;
    static inline std::unique_ptr<runtime::Runtime> runtime_;
};

TEST_F(HelperForward, RefusesEveryTargetButTheHelperPorts) {
    const std::string targets[] = {
        "http://localhost:4488/",
        "http://127.0.0.1/x",
        "http://127.0.0.1:/x",
        "http://127.0.0.1:4487/",
        "http://127.0.0.1:4497/",
        "http://127.0.0.1:4488@evil.example/",
        "127.0.0.1:4488@evil.example",
        "http://127.1:4488/",
        "http://0x7f000001:4488/",
        "http://[::1]:4488/",
        "http://127.0.0.2:4488/",
        "/echo",
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        // An origin header does not earn a text answer the CORS header.
        auto page = get(target, R"({"origin":"https://app.zel.test"})");
        expect_text_answer(page, 403, "");
        EXPECT_EQ(page.body, "Chỉ chuyển tiếp tới ZEL Helper (127.0.0.1:4488\xe2\x80\x93" "4496)");
        EXPECT_EQ(page.bytes.substr(0, 4), "\x00\x00\x00\x45"s);
        EXPECT_EQ(page.meta.size(), 69u);
    }
}

TEST_F(HelperForward, ReachesTheHelperOnEachPortWithTheTargetRewritten) {
    struct Case {
        std::string target;
        std::string request_target;  // what the helper saw
        int port;
    };
    const Case cases[] = {
        {"http://127.0.0.1:4488/echo/some/path?a=1", "/echo/some/path?a=1", 4488},
        {"http://127.0.0.1:4496/echo", "/echo", 4496},
        {"https://127.0.0.1:4490/echo?y=1#frag", "/echo?y=1", 4490},
        {"HTTPS://user:secret@127.0.0.1:4490/echo", "/echo", 4490},
        {"127.0.0.1:4490", "/", 4490},
        {"http://127.0.0.1:4490", "/", 4490},
        {"http://127.0.0.1:4490?q=1", "/?q=1", 4490},
        {"http://127.0.0.1:4488/echo/a/../b/./c", "/echo/a/../b/./c", 4488},
        {"http://127.0.0.1:4488/echo/{x}|^`\\\"<>?q={|}<>\"", "/echo/{x}|^`\\\"<>?q={|}<>\"", 4488},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto page = get(c.target);
        ASSERT_FALSE(page.failure) << *page.failure;
        if (c.request_target.starts_with("/echo")) {
            ASSERT_EQ(page.status, 200) << page.body;
            EXPECT_EQ(page.echo["url"], c.request_target);
            EXPECT_EQ(page.echo["headers"]["host"], "127.0.0.1:" + std::to_string(c.port));
            // User information in the page's URL is not turned into credentials.
            EXPECT_FALSE(page.echo["headers"].contains("authorization"));
        } else {
            EXPECT_EQ(page.status, 404);
            EXPECT_EQ(page.body, "not found: " + c.request_target);
        }
    }
    auto health = get("http://127.0.0.1:4496/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.echo, nlohmann::json::parse(R"({"app":"zel-helper","version":"1.0.0-test"})"));
}

TEST_F(HelperForward, SendsTheMethodAsWritten) {
    struct Case {
        std::optional<std::string> method;
        std::string body;
        std::string seen;  // the method the helper saw; empty: the command fails
        std::string failure = "";
    };
    const Case cases[] = {
        {std::nullopt, "", "GET"},
        {"P\xc3\x89T", "", "GET"},  // not visible ASCII: the default
        {"PUT", "data", "PUT"},
        {"DELETE", "", "DELETE"},
        {"PATCH", "", "PATCH"},
        {"", "", "", "invalid HTTP method"},
        {"GE T", "", "", "invalid HTTP method"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method.value_or("(none)"));
        std::map<std::string, std::string> headers{{"x-zelh-url", "http://127.0.0.1:4488/echo"}};
        if (c.method) headers["x-zelh-method"] = *c.method;
        auto page = call(headers, c.body);
        if (!c.failure.empty()) {
            ASSERT_TRUE(page.failure);
            EXPECT_EQ(*page.failure, c.failure);
            continue;
        }
        ASSERT_EQ(page.status, 200) << page.body;
        EXPECT_EQ(page.echo["method"], c.seen);
        EXPECT_EQ(base64_decode(page.echo["body"]), c.body);
    }

    // Node.js refuses a lower-case method; the fixture reports the request line it got.
    auto lower = call({{"x-zelh-url", "http://127.0.0.1:4488/echo"}, {"x-zelh-method", "get"}});
    ASSERT_FALSE(lower.failure);
    EXPECT_EQ(lower.status, 400);
    EXPECT_EQ(lower.echo["method"], "get");
    EXPECT_EQ(lower.echo["url"], "/echo");

    // HEAD does not wait for a body that never comes.
    auto head = call({{"x-zelh-url", "http://127.0.0.1:4488/bytes/1000"}, {"x-zelh-method", "HEAD"}});
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers["content-type"], "application/octet-stream");
    EXPECT_TRUE(head.body.empty());
}

TEST_F(HelperForward, SendsTheBodyWithItsExactLengthAndNothingElse) {
    struct Case {
        std::string method;
        std::string body;
        std::optional<std::string> content_length;
    };
    std::string large(8 << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = char(i * 7 % 256);
    const Case cases[] = {
        {"POST", "\0\xff{\"b\":1,\"a\":2}\r\n"s, "17"},
        {"POST", "", "0"},
        {"GET", "", std::nullopt},
        {"GET", "abc", "3"},
        {"PUT", large, std::to_string(large.size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + std::to_string(c.body.size()));
        auto page = call({{"x-zelh-url", "http://127.0.0.1:4488/echo"}, {"x-zelh-method", c.method}}, c.body);
        ASSERT_EQ(page.status, 200) << page.body;
        EXPECT_EQ(page.echo["method"], c.method);
        EXPECT_TRUE(base64_decode(page.echo["body"]) == c.body);
        const auto& seen = page.echo["headers"];
        if (c.content_length) EXPECT_EQ(seen.value("content-length", ""), *c.content_length);
        else EXPECT_FALSE(seen.contains("content-length"));
        // No form encoding, no "100 Continue" handshake, no transfer coding of our own.
        EXPECT_FALSE(seen.contains("content-type"));
        EXPECT_FALSE(seen.contains("expect"));
        EXPECT_FALSE(seen.contains("transfer-encoding"));
    }
}

TEST_F(HelperForward, CopiesThePagesHeadersExceptTheForwardersOwn) {
    auto page = get("http://127.0.0.1:4488/echo",
                    R"({"Host":"evil.example","Content-Length":"999","Connection":"close","Accept-Encoding":"gzip",)"
                    R"("X-Custom":"v 1","Empty":"","Content-Type":"application/json","Cookie":"k=v"})");
    ASSERT_EQ(page.status, 200) << page.body;
    const auto& seen = page.echo["headers"];
    EXPECT_EQ(seen["host"], "127.0.0.1:4488");
    EXPECT_EQ(seen["x-custom"], "v 1");
    EXPECT_EQ(seen["empty"], "");
    EXPECT_EQ(seen["content-type"], "application/json");
    EXPECT_EQ(seen["cookie"], "k=v");
    auto names = received_names(page);
    std::ranges::sort(names);
    // Accept is the HTTP client's own default, kept as the only addition.
    EXPECT_EQ(names, (std::vector<std::string>{"accept", "content-type", "cookie", "empty", "host", "x-custom"}));

    // Extra headers the page could not express are dropped; the request still goes out.
    for (std::string bad : {"not json", R"({"x-a":"1","x-b":2})", R"({"x-a":"1"} trailing)", "[]"}) {
        SCOPED_TRACE(bad);
        auto plain = get("http://127.0.0.1:4488/echo", bad);
        ASSERT_EQ(plain.status, 200) << plain.body;
        auto plain_names = received_names(plain);
        std::ranges::sort(plain_names);
        EXPECT_EQ(plain_names, (std::vector<std::string>{"accept", "host"}));
    }
}

TEST_F(HelperForward, AddsTheOriginForCorsUnlessTheHelperDid) {
    struct Case {
        std::string path;
        std::string headers;
        std::optional<std::string> allow_origin;
    };
    const Case cases[] = {
        {"/echo", R"({"Origin":"https://app.zel.test"})", "https://app.zel.test"},
        {"/status/500", R"({"origin":"https://app.zel.test"})", "https://app.zel.test"},
        {"/cors", R"({"origin":"https://app.zel.test"})", "https://helper.example"},
        {"/echo", R"({"origin":"https://caf\u00e9.test"})", std::nullopt},
        {"/echo", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.headers);
        auto page = get("http://127.0.0.1:4488" + c.path, c.headers);
        ASSERT_FALSE(page.failure);
        if (c.allow_origin) EXPECT_EQ(page.headers.value("access-control-allow-origin", ""), *c.allow_origin);
        else EXPECT_FALSE(page.headers.contains("access-control-allow-origin"));
        // No other CORS header is made up.
        EXPECT_FALSE(page.headers.contains("access-control-allow-credentials"));
        EXPECT_FALSE(page.headers.contains("vary"));
    }
}

TEST_F(HelperForward, PassesTheHelpersAnswerOnFiltered) {
    auto redirect = get("http://127.0.0.1:4488/redirect");
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.headers["location"], "/echo");
    EXPECT_EQ(redirect.body, "moved");

    for (int code : {400, 404, 500, 503}) {
        auto page = get("http://127.0.0.1:4488/status/" + std::to_string(code));
        EXPECT_EQ(page.status, code);
        EXPECT_EQ(page.body, "status " + std::to_string(code));
    }

    auto cookies = get("http://127.0.0.1:4488/cookies");
    EXPECT_EQ(cookies.headers["set-cookie"], "b=2");

    auto chunked = get("http://127.0.0.1:4488/chunked");
    EXPECT_EQ(chunked.status, 200);
    EXPECT_EQ(chunked.body, "part one|part two|part three");
    EXPECT_FALSE(chunked.headers.contains("transfer-encoding"));
    EXPECT_FALSE(chunked.headers.contains("content-length"));
    EXPECT_FALSE(chunked.headers.contains("connection"));
    EXPECT_EQ(chunked.headers["content-type"], "text/plain");

    auto bare = get("http://127.0.0.1:4488/no-headers");
    EXPECT_EQ(bare.bytes, "\x00\x00\x00\x1b" R"({"headers":{},"status":204})"s);
}

TEST_F(HelperForward, ReadsLargeBodiesWholeAndDropsBodiesItCannotRead) {
    const std::size_t size = 48 << 20;
    auto large = get("http://127.0.0.1:4488/bytes/" + std::to_string(size));
    ASSERT_EQ(large.status, 200);
    ASSERT_EQ(large.body.size(), size);
    bool pattern = true;
    for (std::size_t i = 0; i < size && pattern; ++i) pattern = static_cast<unsigned char>(large.body[i]) == i % 251;
    EXPECT_TRUE(pattern);
    EXPECT_FALSE(large.headers.contains("content-length"));

    // Over the limit, announced or chunked: status and headers, no body.
    ForwardLimits small{.max_body = 10};
    for (std::string path : {"/bytes/11", "/chunked"}) {
        SCOPED_TRACE(path);
        auto page = call(
            {{"x-zelh-url", "http://127.0.0.1:4488" + path}, {"x-zelh-headers", R"({"origin":"https://o.test"})"}}, "",
            small);
        EXPECT_EQ(page.status, 200);
        EXPECT_TRUE(page.headers.contains("content-type"));
        EXPECT_EQ(page.headers.value("access-control-allow-origin", ""), "https://o.test");
        EXPECT_TRUE(page.body.empty());
    }
    auto at_limit = call({{"x-zelh-url", "http://127.0.0.1:4488/bytes/10"}}, "", small);
    EXPECT_EQ(at_limit.body.size(), 10u);
}

TEST_F(HelperForward, AnswersBadGatewayWhenTheHelperIsNotThere) {
    auto page = get("http://127.0.0.1:4489/health");
    expect_text_answer(page, 502, "Mất kết nối ZEL Helper: ");
    EXPECT_GT(page.body.size(), std::string_view("Mất kết nối ZEL Helper: ").size());

    // A helper that says nothing before the time limit counts as lost too.
    auto slow = call({{"x-zelh-url", "http://127.0.0.1:4488/slow/5000"}}, "",
                     {.time_limit = std::chrono::milliseconds(300)});
    expect_text_answer(slow, 502, "Mất kết nối ZEL Helper: ");
}

TEST_F(HelperForward, IgnoresProxySettingsOfTheEnvironment) {
    const char* names[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"};
    for (const char* name : names) setenv(name, "http://127.0.0.1:9", 1);
    setenv("NO_PROXY", "", 1);
    setenv("no_proxy", "", 1);
    auto page = get("http://127.0.0.1:4488/echo?via=direct");
    for (const char* name : names) unsetenv(name);
    unsetenv("NO_PROXY");
    unsetenv("no_proxy");
    ASSERT_EQ(page.status, 200) << page.body;
    // A proxy would have been sent the absolute URL.
    EXPECT_EQ(page.echo["url"], "/echo?via=direct");
    EXPECT_EQ(page.echo["headers"]["host"], "127.0.0.1:4488");
    EXPECT_FALSE(page.echo["headers"].contains("proxy-connection"));
}

TEST_F(HelperForward, RunsManyExchangesAtOnce) {
    std::vector<std::future<PageAnswer>> calls;
    for (int i = 0; i < 12; ++i) {
        const std::string target = i % 2 ? "http://127.0.0.1:4490/slow/300" : "http://127.0.0.1:4496/slow/300";
        calls.push_back(start_call({{"x-zelh-url", target}}));
    }
    for (auto& c : calls) {
        auto page = c.get();
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.body, "slow 300");
    }
}

TEST_F(HelperForward, FailsTheCallWhenTheInvocationIsNoRequest) {
    EXPECT_EQ(call({}).failure, "thiếu x-zelh-url");
    EXPECT_EQ(call({{"x-zelh-url", "http://127.0.0.1:4488/\xc3\xa9"}}).failure, "thiếu x-zelh-url");
    EXPECT_EQ(call({{"x-zelh-url", "http://127.0.0.1:4488/a b"}}).failure, "invalid uri character");
    EXPECT_EQ(call({{"x-zelh-url", "http://127.0.0.1:4488/"}, {"x-zelh-headers", R"({"a":"1\n2"})"}}).failure,
              "failed to parse header value");
}

}  // namespace
