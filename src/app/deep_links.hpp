#pragma once
// Deep links: "zel" URLs that name a place in the web application. Each accepted link
// becomes an https address on the app or site origin, and the main window goes there at
// once, or, while it still shows the built-in start page, the address waits in
// PendingDeep for start_url.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/url.hpp"

namespace shell {
class AppHandle;
}

namespace zel {

// The https address `link` names, or nothing when it is not a link of ours: its scheme
// must be "zel", its host exactly "app", "site" or "oauth" as written (no case folding).
// Path (for app and site), query and fragment are carried over.
std::optional<std::string> map_deep_link(const base::Url& link);

// Takes the first link that maps and ignores the rest: navigates the main window there
// (and gives it the focus) once a remote page has been shown, parks it otherwise.
// Main thread.
void handle_deep_links(const shell::AppHandle& app, std::span<const base::Url> links);

}  // namespace zel
