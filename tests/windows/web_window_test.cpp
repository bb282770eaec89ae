// The web window's creation on a machine without the WebView2 runtime, as under wine: the
// window shell's WebView2 code, compiled and linked against the SDK's header and loader,
// reaches the loader and fails with its plain message, making no window. The start-up's
// message for a missing runtime rests on this answer.
#include <gtest/gtest.h>

#include <memory>

#include "shell/app_core.hpp"
#include "shell/win32/web_window.hpp"

namespace {

TEST(WebWindowWithoutRuntime, SaysThatNoRuntimeIsInstalled) {
    auto core = std::make_shared<shell::detail::AppCore>();
    core->self = core;
    core->options.id = "zel-web-window-test";
    shell::WindowOptions options;
    options.label = "main";
    options.title = "ZEL Connect";
    options.url = "app://localhost/index.html";
    auto window = shell::detail::create_web_window(*core, std::move(options));
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().message, "no WebView2 runtime is installed");
    // A second window asks again rather than keeping a half-made environment.
    auto again = shell::detail::create_web_window(*core, shell::WindowOptions{.label = "second"});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "no WebView2 runtime is installed");
}

}  // namespace
