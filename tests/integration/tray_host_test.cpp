// The tray on a real session bus. shell::TrayHost, which the tray registers for the code that decides whether a later
// start must show the window: it must say "present" exactly while a notification area
// is registered with the watcher and our icon is registered there too, following
// watchers and notification areas that come and go. The watcher and the notification
// area are Debian's own programs on this test's session bus and display.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/config.hpp"
#include "app/tray.hpp"
#include "platform/process.hpp"
#include "shell/app.hpp"
#include "shell/main_thread.hpp"
#include "shell/tray_host.hpp"

extern char** environ;
std::span<const shell::EmbeddedFile> zel_builtin_pages();

namespace {

using namespace std::chrono_literals;

std::vector<std::string> our_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    return env;
}

// A program of the desktop, ended when the test is done with it.
class Program {
public:
    Program(const char* path, std::vector<std::string> args) {
        auto child = platform::ChildProcess::spawn(
            {.program = path, .args = std::move(args), .working_dir = "/", .environment = our_environment()});
        if (child) child_ = std::make_unique<platform::ChildProcess>(std::move(*child));
        else ADD_FAILURE() << path << ": " << child.error().message;
    }
    ~Program() { stop(); }
    void stop() {
        if (!child_) return;
        (void)child_->kill();
        child_->wait();
        child_.reset();
    }

private:
    std::unique_ptr<platform::ChildProcess> child_;
};

// A method call on the session bus from the test's own connection; null when it failed.
GVariant* call(const char* destination, const char* path, const char* interface, const char* method,
               GVariant* arguments) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, destination, path, interface, method, arguments, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_object_unref(bus);
    return reply;
}

// The watcher's own list of registered icons, as text ("" without a watcher).
std::string registered_items() {
    GVariant* reply = call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
                           "Get", g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"));
    if (!reply) return "";
    gchar* text = g_variant_print(reply, FALSE);
    std::string out = text;
    g_free(text);
    g_variant_unref(reply);
    return out;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

// What the registered record says, asked on the main thread as its users ask it.
std::optional<bool> present(const shell::AppHandle& app) {
    std::promise<std::optional<bool>> answer;
    shell::post_to_main([&] {
        auto* host = app.state<shell::TrayHost>();
        answer.set_value(host && host->present ? std::optional<bool>(host->present()) : std::nullopt);
    });
    return answer.get_future().get();
}

// The menu as a notification area reads it, and its refusal of items it does not have;
// each reply as text, or nothing for a refusal.
struct MenuCase {
    const char* method;
    GVariant* arguments;
    std::optional<std::string> reply;
};

std::vector<MenuCase> menu_cases() {
    const char* labels[] = {"label", nullptr};
    const char* none[] = {nullptr};
    const gint32 ids[] = {1, 5};
    return {
        // Only the labels, when only labels are asked for.
        {"GetLayout", g_variant_new("(ii^as)", 0, -1, labels),
         "(uint32 1, (0, @a{sv} {}, [<(1, {'label': <'Mở ZEL Connect'>}, @av [])>, "
         "<(2, {'label': <'Thoát ZEL Connect (tắt cả ZEL Helper)'>}, @av [])>]))"},
        {"GetLayout", g_variant_new("(ii^as)", 3, -1, none), std::nullopt},
        {"GetProperty", g_variant_new("(is)", 2, "enabled"), "(<true>,)"},
        {"GetProperty", g_variant_new("(is)", -1, "label"), std::nullopt},
        {"Event", g_variant_new("(isvu)", 7, "clicked", g_variant_new_int32(0), 0u), std::nullopt},
        // Hovering over the quit item chooses nothing: the calls after it still find the
        // application running.
        {"Event", g_variant_new("(isvu)", 2, "hovered", g_variant_new_int32(0), 0u), "()"},
        {"AboutToShowGroup", g_variant_new("(@ai)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ids, 2, sizeof(gint32))),
         "(@ai [], [5])"},
    };
}

TEST(TrayHost, FollowsWatchersAndNotificationAreasAsTheyComeAndGo) {
    const std::string item = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    shell::Builder builder({.id = std::string(zel::config::identifier),
                            .pages = zel_builtin_pages(),
                            .args = {"zel-connect"},
                            .package_name = "zel-connect"});
    // A window keeps the event loop running, as the application's own window does.
    builder.setup([](shell::AppHandle app) -> shell::Result<void> {
        ZEL_TRY(app.create_window({.label = "main", .visible = false}));
        return zel::build_tray(app);
    });
    auto app = builder.build();
    ASSERT_TRUE(app.has_value()) << app.error().message;
    auto handle = app->handle();

    struct Seen {
        std::optional<bool> no_watcher, watcher_alone, with_host, host_gone, host_back, watcher_gone, new_watcher,
            new_watcher_and_host;
        bool registered = false, registered_again = false;
    } seen;
    auto registered = [&] { return registered_items().find(item) != std::string::npos; };
    auto cases = menu_cases();
    std::vector<std::optional<std::string>> replies;
    auto becomes = [&](bool want) { return wait_until([&] { return present(handle) == want; }); };

    std::thread driver([&] {
        for (auto& c : cases) {
            GVariant* reply = call(item.c_str(), "/MenuBar", "com.canonical.dbusmenu", c.method, c.arguments);
            if (!reply) {
                replies.emplace_back();
                continue;
            }
            gchar* text = g_variant_print(reply, TRUE);
            replies.emplace_back(text);
            g_free(text);
            g_variant_unref(reply);
        }
        seen.no_watcher = present(handle);
        {
            Program watcher("/usr/bin/status-notifier-watcher", {});
            // Nobody draws the icon yet. (A watcher may refuse a registration that arrives
            // before it serves its object; the icon then registers when a notification
            // area does, the first moment it can be seen.)
            wait_until([] { return !registered_items().empty(); });
            seen.watcher_alone = present(handle);
            {
                Program host("/usr/bin/gtk-sni-tray-standalone", {"--bottom"});
                becomes(true);
                seen.with_host = present(handle);
                seen.registered = registered();
            }
            becomes(false);
            seen.host_gone = present(handle);
            Program host("/usr/bin/gtk-sni-tray-standalone", {"--bottom"});
            becomes(true);
            seen.host_back = present(handle);
            watcher.stop();
            becomes(false);
            seen.watcher_gone = present(handle);
        }
        // A panel restarted with its watcher: the icon registers with the new one.
        Program watcher("/usr/bin/status-notifier-watcher", {});
        wait_until([] { return !registered_items().empty(); });
        seen.new_watcher = present(handle);
        Program host("/usr/bin/gtk-sni-tray-standalone", {"--bottom"});
        becomes(true);
        seen.new_watcher_and_host = present(handle);
        seen.registered_again = registered();
        shell::post_to_main([&] { handle.exit(0); });
    });
    EXPECT_EQ(app->run(), 0);
    driver.join();

    EXPECT_EQ(seen.no_watcher, false) << "no watcher: not a failure, and nothing shows the icon";
    EXPECT_TRUE(seen.registered);
    EXPECT_EQ(seen.watcher_alone, false);
    EXPECT_EQ(seen.with_host, true);
    EXPECT_EQ(seen.host_gone, false) << "the notification area ended";
    EXPECT_EQ(seen.host_back, true);
    EXPECT_EQ(seen.watcher_gone, false) << "the watcher ended";
    EXPECT_TRUE(seen.registered_again);
    EXPECT_EQ(seen.new_watcher, false);
    EXPECT_EQ(seen.new_watcher_and_host, true);

    ASSERT_EQ(replies.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(replies[i], cases[i].reply) << cases[i].method << " #" << i;
}

}  // namespace
