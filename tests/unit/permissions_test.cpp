#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "app/permissions.hpp"
#include "shell/bridge/permissions.hpp"

namespace {

// Origins a call can come from, and which of the four granted kinds each one is.
enum Kind { local, site, www, app, none };
struct Origin {
    const char* origin;
    Kind kind;
};
const Origin origins[] = {
    {"app://localhost", local},
    {"https://zel.test", site},
    {"https://www.zel.test", www},
    {"https://app.zel.test", app},
    {"https://APP.zel.test", app},
    {"https://media.zel.test", none},
    {"https://other.zel.test", none},
    {"http://zel.test", none},
    {"http://app.zel.test", none},
    {"https://zel.test:8443", none},
    {"https://zel.test.evil.example", none},
    {"https://zel.test@evil.example/", none},
    {"https://evilzel.test", none},
    {"https://example.com", none},
    {"app://evil", none},
    {"null", none},
    {"", none},
};

std::shared_ptr<shell::PermissionRegistry> registry() {
    auto r = zel::make_permission_registry();
    EXPECT_TRUE(r.has_value());
    return *r;
}

// The commands a page may invoke, in the table's order. The table is their one home in
// the application; this list is what it must hold.
constexpr std::array<std::string_view, 17> commands{
    "start_url",   "app_log",    "haptic",         "push_register",  "push_state",  "bio_status",
    "bio_auth",    "dl_save",    "dl_info",        "dl_take",        "dl_clear",    "helper_status",
    "helper_keep", "helper_key", "helper_install", "helper_migrate", "helper_http",
};

TEST(Permissions, TheCommandTableHoldsEveryCommandOnce) {
    std::vector<std::string_view> names;
    for (const auto& row : zel::command_table()) names.push_back(row.name);
    EXPECT_EQ(names, std::vector<std::string_view>(commands.begin(), commands.end()));
    for (const auto& row : zel::command_table()) EXPECT_EQ(row.raw_body, row.name == "helper_http") << row.name;
}

TEST(Permissions, EveryCommandFollowsTheGrantTable) {
    auto reg = registry();
    for (auto command : commands) {
        const bool device_login = std::string_view(command).starts_with("dl_");
        for (const auto& o : origins) {
            SCOPED_TRACE(std::string(command) + " from " + o.origin);
            bool expected = o.kind == local || o.kind == app || (!device_login && (o.kind == site || o.kind == www));
            EXPECT_EQ(reg->allows(command, "main", o.origin), expected);
        }
        EXPECT_FALSE(reg->allows(command, "other", "app://localhost"));
    }
}

TEST(Permissions, ShellOperationsGoToTheFourOriginsAndLaunchAtLoginOnlyAtRunTime) {
    auto reg = registry();
    for (auto operation : zel::shell_operations)
        for (const auto& o : origins) {
            SCOPED_TRACE(std::string(operation) + " from " + o.origin);
            EXPECT_EQ(reg->allows(operation, "main", o.origin), o.kind != none);
        }
    const char* autostart[] = {"autostart:enable", "autostart:disable", "autostart:is-enabled"};
    for (auto op : autostart) EXPECT_FALSE(reg->allows(op, "main", "app://localhost"));

    auto cap = shell::Capability::parse(zel::autostart_capability_text());
    ASSERT_TRUE(cap.has_value()) << cap.error().message;
    EXPECT_EQ(cap->identifier, "autostart-desktop");
    EXPECT_EQ(cap->description,
              "Máy tính: trang Kiểm tra máy bật / tắt tự mở app khi đăng nhập (plugin autostart chỉ có ở máy tính — "
              "thêm lúc chạy trong lib)");
    ASSERT_TRUE(reg->add(*cap).has_value());
    EXPECT_FALSE(reg->add(*cap).has_value()) << "a capability is added once";
    for (auto op : autostart)
        for (const auto& o : origins) {
            SCOPED_TRACE(std::string(op) + " from " + o.origin);
            EXPECT_EQ(reg->allows(op, "main", o.origin), o.kind == local || o.kind == app);
        }
    // Nothing the tables do not name is granted to anyone.
    for (auto op : {"dialog:message", "dialog:open", "fs:read-file", "window:set-size", "window:close", "updater:check",
                    "deep-link:register", "App_log", "app_log "})
        EXPECT_FALSE(reg->allows(op, "main", "app://localhost")) << op;
}

// Downloads are offered only from pages on the maker's three https hosts; the built-in
// pages and every other origin have theirs cancelled.
TEST(Permissions, DownloadsComeOnlyFromTheGrantedRemoteOrigins) {
    for (const auto& o : origins) {
        const bool granted = o.kind == site || o.kind == www || o.kind == app;
        EXPECT_EQ(zel::is_granted_remote_url(std::string(o.origin) + "/export?id=1"), granted) << o.origin;
    }
    EXPECT_FALSE(zel::is_granted_remote_url("blob:https://app.zel.test/0d1e"));
    EXPECT_FALSE(zel::is_granted_remote_url("data:text/plain,x"));
}

TEST(Permissions, IdentifiersAndDenials) {
    EXPECT_EQ(zel::permission_id("helper_http", true), "allow-helper-http");
    EXPECT_EQ(zel::permission_id("dl_take", false), "deny-dl-take");

    // A deny wins over an allow, whichever capability carries it.
    shell::PermissionRegistry reg(zel::permission_set(), "app://localhost");
    ASSERT_TRUE(reg.add({.identifier = "a", .windows = {"main"}, .permissions = {"allow-haptic"}}).has_value());
    EXPECT_TRUE(reg.allows("haptic", "main", "app://localhost"));
    ASSERT_TRUE(reg.add({.identifier = "b", .windows = {"main"}, .permissions = {"deny-haptic"}}).has_value());
    EXPECT_FALSE(reg.allows("haptic", "main", "app://localhost"));

    const char* bad[] = {
        R"({"windows":["main"]})",
        R"({"identifier":"x","windows":"main"})",
        R"({"identifier":"x","remote":{"urls":[1]}})",
        R"([1,2])",
        "{",
    };
    for (auto text : bad) EXPECT_FALSE(shell::Capability::parse(text).has_value()) << text;
    EXPECT_FALSE(reg.add({.identifier = "c", .permissions = {"allow-nothing"}}).has_value());
}

TEST(Permissions, UrlPatterns) {
    struct {
        const char* url;
        const char* pattern;
        bool match;
    } cases[] = {
        {"https://zel.test/", "https://zel.test/*", true},
        {"https://zel.test/a/b?c", "https://zel.test/*", true},
        {"https://zel.test/a", "https://zel.test/a*", true},
        {"https://zel.test/b", "https://zel.test/a*", false},
        {"http://zel.test/", "https://zel.test/*", false},
        {"https://zel.test:444/", "https://zel.test/*", false},
        {"https://x.zel.test/", "https://zel.test/*", false},
        {"https://u@zel.test/", "https://zel.test/*", false},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::url_matches_pattern(c.url, c.pattern), c.match) << c.url;
}

}  // namespace
