/*
 * Checks how base::Url splits an address into scheme, host, path, query and fragment, and which
 * origin it derives. Each test feeds a table of texts to parse() and looks at the parts only once
 * parsing has succeeded. One table covers hosts and origins together with refused texts, the other
 * the difference between a part that is absent and one that is empty.
 */
#include <gtest/gtest.h>

#include "base/url.hpp"

namespace {

// The defaults serve the refused texts, whose parts are never compared.
struct UrlCase {
    const char* text;
    bool ok;
    const char* scheme = "";
    const char* host = "";
    const char* origin = "";
};

TEST(Url, ParsesWhatTheEngineProducesAndRefusesAmbiguity) {
    const UrlCase cases[] = {
        {"https://zel.test/", true, "https", "zel.test", "https://zel.test"},
        {"HTTPS://ZEL.Test/Path?q#f", true, "https", "zel.test", "https://zel.test"},
        {"https://zel.test:443/", true, "https", "zel.test", "https://zel.test"},
        {"https://zel.test:8443", true, "https", "zel.test", "https://zel.test:8443"},
        {"https://zel.test@evil.example/", true, "https", "evil.example", "https://evil.example"},
        {"https://user:pw@app.zel.test/x", true, "https", "app.zel.test", "https://app.zel.test"},
        {"https://zel.test.evil.example/", true, "https", "zel.test.evil.example", "https://zel.test.evil.example"},
        {"https://zel.test\\@evil.example/", true, "https", "zel.test", "https://zel.test"},
        {"app://localhost/index.html", true, "app", "localhost", "app://localhost"},
        // Only the special schemes' hosts are folded to lower case.
        {"ZEL://APP/x", true, "zel", "APP", "zel://APP"},
        {"zel://App.Example:7/x", true, "zel", "App.Example", "zel://App.Example:7"},
        {"http://[::1]:4488/", true, "http", "[::1]", "http://[::1]:4488"},
        {"mailto:a@b.example", true, "mailto", "", "null"},
        {"about:blank", true, "about", "", "null"},
        {"data:text/html,hi", true, "data", "", "null"},
        {"https://zel.test:99999/", false},
        {"https://zel.test:4x/", false},
        {"https://zel%2etest/", false},
        {"https://zel test/", false},
        {"https:zel.test", false},
        {"https:///path", false},
        {"/relative", false},
        {"", false},
        {"https://zel.te\nst/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = base::Url::parse(c.text);
        ASSERT_EQ(url.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(url->scheme, c.scheme);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->origin(), c.origin);
    }
}

TEST(Url, TellsAMissingQueryOrFragmentFromAnEmptyOne) {
    struct Case {
        const char* text;
        std::optional<std::string> path, query, fragment;
    };
    const Case cases[] = {
        {"https://zel.test/a/b", "/a/b", std::nullopt, std::nullopt},
        {"https://zel.test/a?", "/a", "", std::nullopt},
        {"https://zel.test/a#", "/a", std::nullopt, ""},
        {"https://zel.test?q=1#f?g", "/", "q=1", "f?g"},
        {"zel://site", "", std::nullopt, std::nullopt},
        {"zel://app/x%20y?a=%2F#top", "/x%20y", "a=%2F", "top"},
        {"zel:app/x", "app/x", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = base::Url::parse(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->path, c.path);
        EXPECT_EQ(url->query, c.query);
        EXPECT_EQ(url->fragment, c.fragment);
    }
}

}  // namespace
