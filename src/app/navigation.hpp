#pragma once
// The navigation rule of the main window: the maker's https hosts stay in the window,
// a few safe schemes go to the desktop's default handler, everything else is dropped.
#include <atomic>
#include <optional>
#include <string_view>

#include "shell/window.hpp"

namespace shell {
class AppHandle;
}

namespace zel {

// Raised when the window first shows a page that is not built in; never cleared.
std::atomic<bool>& remote_page_flag();

struct NavigationPlan {
    shell::NavigationDecision decision = shell::NavigationDecision::cancel;
    bool raises_remote_flag = false;
    std::optional<std::string_view> record;  // "site" or "app" for the start record
    bool open_outside = false;               // hand the URL to the default handler
};

// What a navigation of the top-level page to `url` does; takes no action itself.
NavigationPlan plan_navigation(std::string_view url);

// Decides a navigation of the main window and carries out its effects. Main thread.
shell::NavigationDecision decide_navigation(const shell::AppHandle& app, std::string_view url);

// A page asked for a new window: no second web view; the safe schemes open outside.
void open_new_window_request(const shell::AppHandle& app, std::string_view url);

}  // namespace zel
