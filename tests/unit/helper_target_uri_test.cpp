#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "helper/target_uri.hpp"

namespace {

using namespace zel::forwarding;

struct UriCase {
    std::string text;
    std::string fault;  // empty: parses
    std::string host = "";
    std::optional<std::uint16_t> port = std::nullopt;
    std::string target = "";  // path_and_query()
    bool has_authority = true;
};

TEST(HelperUri, ReadsAbsoluteTargetsAndNamesEachFault) {
    const UriCase cases[] = {
        {"http://127.0.0.1:4488/some/path?a=1", "", "127.0.0.1", 4488, "/some/path?a=1"},
        {"https://127.0.0.1:4490/x?y=1#frag", "", "127.0.0.1", 4490, "/x?y=1"},
        {"http://127.0.0.1:4490", "", "127.0.0.1", 4490, "/"},
        {"http://127.0.0.1:4490?a", "", "127.0.0.1", 4490, "/?a"},
        {"http://127.0.0.1:4490/x?", "", "127.0.0.1", 4490, "/x?"},
        {"HTTP://u:p%20w@127.0.0.1:04488/A/../b", "", "127.0.0.1", 4488, "/A/../b"},
        {"http://127.0.0.1:4488/a{b}|c^d`e\\f\"g<h>?q={|}<>", "", "127.0.0.1", 4488, "/a{b}|c^d`e\\f\"g<h>?q={|}<>"},
        {"127.0.0.1:4488", "", "127.0.0.1", 4488, "/"},
        {"http://localhost:4488/", "", "localhost", 4488, "/"},
        {"http://127.0.0.1/x", "", "127.0.0.1", std::nullopt, "/x"},
        {"http://127.0.0.1:/x", "", "127.0.0.1", std::nullopt, "/x"},
        {"http://127.0.0.1:65535/", "", "127.0.0.1", 65535, "/"},
        // The host follows the last '@'.
        {"http://127.0.0.1:4488@evil.example/", "", "evil.example", std::nullopt, "/"},
        {"127.0.0.1:4488@evil.example", "", "evil.example", std::nullopt, "/"},
        {"http://[::1]:4488/", "", "[::1]", 4488, "/"},
        {"/echo?x", "", "", std::nullopt, "/echo?x", false},
        {"", "empty string"},
        {std::string(65535, 'a'), "uri too long"},
        {"http://127.0.0.1:4488/a b", "invalid uri character"},
        {"http://127.0.0.1:4488/?a\tb", "invalid uri character"},
        {"http://exa mple/", "invalid uri character"},
        {"http://a\\b/", "invalid uri character"},
        {"1http://x/", "invalid scheme"},
        {"://127.0.0.1:4488/", "scheme missing"},
        {std::string(65, 'a') + "://x/", "scheme too long"},
        {"http:///x", "authority missing"},
        {"http://", "authority missing"},
        {"?a=1", "path missing"},
        {"#top", "path missing"},
        {"localhost:4488/x", "invalid format"},
        {"http:/x", "invalid format"},
        {"http://127.0.0.1:44a8/", "invalid port"},
        {"http://127.0.0.1:65536/", "invalid port"},
        {"http://127.0.0.1:4488:1/", "invalid authority"},
        {"http://user@/x", "invalid authority"},
        {"http://127.0.0.%31:4488/", "invalid authority"},
        {"http://[::1/", "invalid authority"},
        {"http://::1]/", "invalid authority"},
        {"http://[zz]/", "invalid authority"},
        {"http://[::1]x/", "invalid authority"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        auto uri = parse_uri(c.text);
        if (!c.fault.empty()) {
            ASSERT_FALSE(uri.has_value());
            EXPECT_EQ(describe(uri.error()), c.fault);
            continue;
        }
        ASSERT_TRUE(uri.has_value()) << describe(uri.error());
        EXPECT_EQ(uri->has_authority, c.has_authority);
        EXPECT_EQ(uri->host, c.host);
        EXPECT_EQ(uri->port, c.port);
        EXPECT_EQ(uri->path_and_query(), c.target);
    }
    // The longest accepted target and scheme.
    EXPECT_TRUE(parse_uri(std::string(65534, 'a')).has_value());
    EXPECT_TRUE(parse_uri(std::string(64, 'a') + "://x/").has_value());
}

}  // namespace
