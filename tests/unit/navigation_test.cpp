#include <gtest/gtest.h>

#include "app/navigation.hpp"

namespace {

using shell::NavigationDecision;

struct NavCase {
    const char* url;
    NavigationDecision decision;
    bool remote_flag;
    const char* record;  // nullptr: record left alone
    bool opens_outside;
};

TEST(Navigation, PlanFollowsTheRule) {
    constexpr auto allow = NavigationDecision::allow;
    constexpr auto cancel = NavigationDecision::cancel;
    const NavCase cases[] = {
        // built-in pages: allowed, nothing else happens
        {"app://localhost/index.html", allow, false, nullptr, false},
        // about, blob, data: allowed and the window counts as showing a remote page
        {"about:blank", allow, true, nullptr, false},
        {"blob:https://app.zel.test/0d7e", allow, true, nullptr, false},
        {"data:text/html,hi", allow, true, nullptr, false},
        // the maker's hosts
        {"https://zel.test/", allow, true, "site", false},
        {"https://www.zel.test/news", allow, true, "site", false},
        {"https://app.zel.test/", allow, true, "app", false},
        {"https://APP.ZEL.TEST/x", allow, true, "app", false},
        {"https://media.zel.test/", allow, true, nullptr, false},
        {"https://a.b.zel.test/", allow, true, nullptr, false},
        // everything else leaves the window
        {"http://zel.test/", cancel, false, nullptr, true},
        {"http://app.zel.test/", cancel, false, nullptr, true},
        {"https://example.com/", cancel, false, nullptr, true},
        {"https://zel.test.evil.example/", cancel, false, nullptr, true},
        {"https://zel.test@evil.example/", cancel, false, nullptr, true},
        {"https://evilzel.test/", cancel, false, nullptr, true},
        {"mailto:hi@zel.test", cancel, false, nullptr, true},
        {"tel:+84123456", cancel, false, nullptr, true},
        // and schemes that could start programs are dropped without opening anything
        {"file:///etc/passwd", cancel, false, nullptr, false},
        {"smb://server/share", cancel, false, nullptr, false},
        {"zel://app/x", cancel, false, nullptr, false},
        {"ipc://localhost/app_log", cancel, false, nullptr, false},
        {"javascript:alert(1)", cancel, false, nullptr, false},
        {"not a url", cancel, false, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto plan = zel::plan_navigation(c.url);
        EXPECT_EQ(plan.decision, c.decision);
        EXPECT_EQ(plan.raises_remote_flag, c.remote_flag);
        EXPECT_EQ(plan.record.has_value(), c.record != nullptr);
        if (c.record && plan.record) {
            EXPECT_EQ(*plan.record, c.record);
        }
        EXPECT_EQ(plan.open_outside, c.opens_outside);
    }
}

}  // namespace
