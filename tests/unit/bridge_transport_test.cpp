// The rules every engine's transport of the bridge shares: the headers of an answer and
// which headers a preflight lets a page send.
#include <gtest/gtest.h>

#include "shell/bridge/transport.hpp"

namespace {

TEST(BridgeTransport, PreflightLetsThroughOnlyContentTypeAndXHeaders) {
    struct Case {
        const char* requested;
        const char* allowed;
    };
    const Case cases[] = {
        {"", ""},
        {"content-type", "content-type"},
        {"Content-Type, X-Zel-Part", "content-type, x-zel-part"},
        {" x-zel-path ,authorization,\tX-Other\t", "x-zel-path, x-other"},
        {"authorization, cookie", ""},
        {",,x-a,,", "x-a"},
        // Only a name that starts with "x-" counts, not one that merely holds it.
        {"xx-a, ax-b, x", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::preflight_allowed_headers(c.requested), c.allowed) << "requested: " << c.requested;
}

TEST(BridgeTransport, AnswerLetsOnlyARealCallingOriginReadIt) {
    const shell::HeaderList named = shell::answer_headers("https://app.example");
    EXPECT_EQ(named, (shell::HeaderList{{"Access-Control-Allow-Origin", "https://app.example"},
                                        {"Vary", "Origin"},
                                        {"Cache-Control", "no-store"}}));
    // An opaque origin ("null") and none at all get no grant to read.
    for (const char* origin : {"null", ""})
        EXPECT_EQ(shell::answer_headers(origin), (shell::HeaderList{{"Vary", "Origin"}, {"Cache-Control", "no-store"}}))
            << "origin: " << origin;
}

}  // namespace
