#include "app/navigation.hpp"

#include "app/config.hpp"
#include "app/start_record.hpp"
#include "shell/app.hpp"
#include "shell/facilities/opener.hpp"
#include "base/url.hpp"

namespace zel {

std::atomic<bool>& remote_page_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

NavigationPlan plan_navigation(std::string_view url) {
    using shell::NavigationDecision;
    auto parsed = base::Url::parse(url);
    if (!parsed) return {};
    const auto& scheme = parsed->scheme;
    if (scheme == shell::AppHandle::local_scheme()) return {.decision = NavigationDecision::allow};
    if (scheme == "about" || scheme == "blob" || scheme == "data")
        return {.decision = NavigationDecision::allow, .raises_remote_flag = true};
    if (scheme == "https" && config::is_site_family_host(parsed->host)) {
        NavigationPlan plan{.decision = NavigationDecision::allow, .raises_remote_flag = true};
        if (parsed->host == config::app_host)
            plan.record = "app";
        else if (parsed->host == config::site_host || parsed->host == config::www_host)
            plan.record = "site";
        return plan;
    }
    // Only schemes a browser, mail or phone client takes leave the application; a
    // remote page must not reach file, share or custom-protocol handlers.
    return {.decision = NavigationDecision::cancel, .open_outside = shell::opener_allows_scheme(url)};
}

namespace {

void open_outside(const shell::AppHandle& app, std::string_view url) {
    // The default handler's failure is not the page's concern: the navigation is
    // cancelled either way, so the error is dropped here.
    if (auto opener = app.facility<shell::Opener>()) (void)opener->open_url(url);
}

}  // namespace

shell::NavigationDecision decide_navigation(const shell::AppHandle& app, std::string_view url) {
    NavigationPlan plan = plan_navigation(url);
    if (plan.raises_remote_flag) remote_page_flag().exchange(true);
    if (plan.record) record_start_origin(app, *plan.record);
    if (plan.open_outside) open_outside(app, url);
    return plan.decision;
}

void open_new_window_request(const shell::AppHandle& app, std::string_view url) {
    if (shell::opener_allows_scheme(url)) open_outside(app, url);
}

}  // namespace zel
