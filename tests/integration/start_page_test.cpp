// The real main window under a real display: the built-in start page, the marker
// script and the offline notice, observed from inside the page.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "app/config.hpp"
#include "app/marker_script.hpp"
#include "app/permissions.hpp"
#include "app/setup.hpp"
#include "shell/app.hpp"
#include "shell/facilities/opener.hpp"
#include "shell/main_thread.hpp"

// Runs the application's window inside the test process: the test body builds it and holds the
// main thread in the event loop, while a second thread drives the page and records what it sees.
// Each script travels through `eval`, which posts it to the main thread and blocks until the
// answer comes back; `wait_for` repeats that until the wanted text appears. The driver ends the
// loop by posting an exit, and the expectations run after it has been joined.
std::span<const shell::EmbeddedFile> zel_builtin_pages();

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Evaluates `script` in the main window from a test thread; the text result, or the error.
std::string eval(const shell::AppHandle& app, std::string script) {
    // The callbacks hold `out` and `app` by reference, so this frame has to stay until the answer
    // is set; the wait at the end sees to that.
    std::promise<std::string> out;
    auto future = out.get_future();
    shell::post_to_main([&app, script = std::move(script), &out]() mutable {
        app.window("main")->evaluate(script, [&out](shell::Result<std::string> r) {
            // A failed script comes back as text too, so to a poll it is one more answer that does
            // not match.
            out.set_value(r ? *r : "error: " + r.error().message);
        });
    });
    return future.get();
}

// Polls `script` until it yields `want` or the time is up; returns the last answer.
std::string wait_for(const shell::AppHandle& app, const std::string& script, const std::string& want,
                     std::chrono::seconds limit = 30s) {
    // The limit is checked between evaluations; one already under way is waited out.
    auto until = std::chrono::steady_clock::now() + limit;
    std::string last;
    while (std::chrono::steady_clock::now() < until) {
        last = eval(app, script);
        if (last == want) break;
        std::this_thread::sleep_for(100ms);
    }
    return last;
}

TEST(StartPage, MarkerAndOfflineNoticeOnTheBuiltInPage) {
    // The data folder is redirected before the application is built and before the driver starts,
    // because `setenv` must not run while another thread may read the environment.
    auto home = std::filesystem::temp_directory_path() / ("zel-it-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

    shell::Builder builder({.id = std::string(zel::config::identifier),
                            .pages = zel_builtin_pages(),
                            .args = {"zel-connect"},
                            .package_name = "zel-connect"});
    builder.permissions(*zel::make_permission_registry());
    builder.facility(shell::Opener::create());
    auto autostart = shell::Capability::parse(zel::autostart_capability_text());
    ASSERT_TRUE(autostart);
    builder.setup([autostart = *autostart](shell::AppHandle app) { return zel::setup_application(app, autostart); });
    auto app = builder.build();
    // The fatal checks stand before the driver exists: a return past a joinable `std::thread`
    // would terminate the program.
    ASSERT_TRUE(app.has_value()) << app.error().message;
    auto handle = app->handle();

    json marker, classes, rerun, reloaded;
    std::string location, title, notice;
    std::thread driver([&] {
        // The protocol is part of the condition, so a complete document from elsewhere does not
        // count; "app:loading" keeps polling, "app:complete" ends it.
        wait_for(handle, "location.protocol + document.readyState", "app:complete");
        location = eval(handle, "location.href");
        title = eval(handle, "document.title");
        // With `false`, text that is not JSON, such as an "error: " answer, gives a discarded
        // value instead of an exception, which would end the program if it left this thread.
        marker = json::parse(eval(handle, "JSON.stringify(window.__ZEL_APP__)"), nullptr, false);
        classes = json::parse(eval(handle, "JSON.stringify([...document.documentElement.classList])"), nullptr, false);
        // Running the marker again in the same document changes nothing.
        eval(handle, "window.__first = window.__ZEL_APP__; 0");
        eval(handle, zel::marker_script("linux", "0.3.4"));
        rerun = json::parse(eval(handle, "JSON.stringify([window.__first === window.__ZEL_APP__, "
                                         "document.documentElement.className])"),
                            nullptr, false);
        // Without the site reachable, the offline notice replaces the spinner.
        notice = wait_for(handle,
                          "(() => { const h = [...document.querySelectorAll('h1,h2')].find("
                          "e => e.textContent === 'Chưa có kết nối mạng'); return String(!!h && h.offsetParent !== null); })()",
                          "true");
        // A new document gets its own marker object.
        eval(handle, "location.reload(); 0");
        // The old document may still report "complete" just after the reload is asked for; the
        // missing `__first` shows that the new one has taken its place.
        wait_for(handle, "String(window.__first === undefined && document.readyState === 'complete')", "true");
        reloaded = json::parse(eval(handle, "JSON.stringify([window.__ZEL_APP__, document.documentElement.className])"),
                               nullptr, false);
        shell::post_to_main([&] { handle.exit(0); });
    });
    // The loop must run before the join: the scripts the driver waits for are executed here.
    int code = app->run();
    driver.join();
    std::filesystem::remove_all(home);

    EXPECT_EQ(code, 0);
    EXPECT_EQ(location, "app://localhost/index.html");
    EXPECT_EQ(title, "ZEL Connect");
    EXPECT_EQ(marker, json::parse(R"({"version":"0.3.4","platform":"linux","desktop":true,"mobile":false})"));
    // The order counts in this array, unlike that of the members in the object above.
    EXPECT_EQ(classes, json::parse(R"(["is-app","is-linux","is-desktop"])"));
    EXPECT_EQ(rerun, json::parse(R"([true,"is-app is-linux is-desktop"])"));
    EXPECT_EQ(notice, "true");
    EXPECT_EQ(reloaded, json::parse(R"([{"version":"0.3.4","platform":"linux","desktop":true,"mobile":false},)"
                                    R"("is-app is-linux is-desktop"])"));
}

}  // namespace
