/*
 * Wires the main window to the navigation and permission rules; the callbacks hold no policy of
 * their own. Those that act on the application capture the handle by value, so they do not depend
 * on the caller's reference.
 */
#include "app/main_window.hpp"

#include "app/config.hpp"
#include "app/marker_script.hpp"
#include "app/navigation.hpp"
#include "app/permissions.hpp"

namespace zel {

shell::Result<shell::Window*> create_main_window(const shell::AppHandle& app) {
    return app.create_window({
        .label = "main",
        .title = std::string(config::product_name),
        .url = shell::AppHandle::local_url("/index.html"),
        .inner_size = {1280, 820},
        .min_inner_size = shell::Size{380, 600},
        .background = {15, 59, 64, 255},
        .visible = true,
        .developer_tools = config::developer_tools,
        .init_script = marker_script(config::platform_name, config::version),
        .on_navigation = [app](std::string_view url) { return decide_navigation(app, url); },
        .leaves_window = [](std::string_view url) {
            // Asks the plan, not decide_navigation, so the question raises no flag, records
            // nothing and opens nothing. A "mailto:" link gives true, an https site page false.
            return plan_navigation(url).decision == shell::NavigationDecision::cancel;
        },
        .on_new_window = [app](std::string_view url) { open_new_window_request(app, url); },
        // The pages granted the bridge may offer downloads; the person still chooses
        // where each one goes, or cancels it.
        .allows_download = [](std::string_view url) { return is_granted_remote_url(url); },
    });
}

}  // namespace zel
