#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/deep_links.hpp"
#include "shell/facilities/deep_links.hpp"

namespace {

struct MapCase {
    const char* link;
    const char* target;  // nullptr: ignored
};

TEST(DeepLink, MapsOurHostsAndIgnoresEverythingElse) {
    const MapCase cases[] = {
        // app and site keep the path; query and fragment come along unchanged
        {"zel://app/projects/42?tab=files&x=%20y#note-3", "https://app.zel.test/projects/42?tab=files&x=%20y#note-3"},
        {"zel://site/tin-tuc/bai-1", "https://zel.test/tin-tuc/bai-1"},
        {"zel://site", "https://zel.test/"},
        {"zel://app?from=mail", "https://app.zel.test/?from=mail"},
        {"ZEL://app/x", "https://app.zel.test/x"},  // the scheme is compared once parsed
        // a bare '?' or '#' is an empty query or fragment, and stays
        {"zel://app/x?#", "https://app.zel.test/x?#"},
        // escapes stay as written; what may not stand in a URL is escaped
        {"zel://app/a%2Fb/%E1%BA%A1", "https://app.zel.test/a%2Fb/%E1%BA%A1"},
        {"zel://app/dạy học?q=\"a b\"#<x>",
         "https://app.zel.test/d%E1%BA%A1y%20h%E1%BB%8Dc?q=%22a%20b%22#%3Cx%3E"},
        // port and user info name nothing of the target
        {"zel://app:8443/x", "https://app.zel.test/x"},
        {"zel://me:secret@site/y", "https://zel.test/y"},
        // oauth always lands on the one page, keeping query and fragment
        {"zel://oauth/callback/ignored?code=abc&state=1#f", "https://app.zel.test/oauth.html?code=abc&state=1#f"},
        {"zel://oauth", "https://app.zel.test/oauth.html"},
        // the host is compared exactly as written
        {"zel://APP/x", nullptr},
        {"zel://App/x", nullptr},
        {"zel://Site", nullptr},
        {"zel://app.zel.test/x", nullptr},
        {"zel://www/x", nullptr},
        {"zel://%61pp/x", nullptr},
        // no host
        {"zel:app/x", nullptr},
        {"zel:///x", nullptr},
        {"zel:", nullptr},
        // other schemes
        {"https://app.zel.test/x", nullptr},
        {"zelx://app/x", nullptr},
        {"mailto:app@zel.test", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        auto url = base::Url::parse(c.link);
        if (!url) {
            EXPECT_EQ(c.target, nullptr) << "a link that does not parse cannot map";
            continue;
        }
        auto target = zel::map_deep_link(*url);
        if (c.target)
            EXPECT_EQ(target, std::optional<std::string>(c.target));
        else
            EXPECT_EQ(target, std::nullopt);
    }
}

TEST(DeepLink, FoundAmongTheArgumentsAfterTheProgram) {
    const std::vector<std::string> schemes{"zel"};
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> links;
    };
    const Case cases[] = {
        {{"/usr/bin/zel-connect"}, {}},
        {{}, {}},
        // the program path never counts, whatever it looks like
        {{"zel://app/x"}, {}},
        {{"zel-connect", "--an", "zel://app/a", "https://app.zel.test/", "ZEL://site/b", "zel:app/c", "x"},
         {"zel://app/a", "ZEL://site/b", "zel:app/c"}},
        // not a URL, or not UTF-8: not a link
        {{"zel-connect", "zel", "zel//app", "/tmp/zel:x", "zel://app/\xFF"}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::find_deep_links(c.args, schemes), c.links);
    }
}

}  // namespace
