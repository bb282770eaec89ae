// The helper manager's rules that are the same on every system: how a health answer
// qualifies, how the supervisor counts misses, how overlapping starts share one attempt,
// and how white space is trimmed from a path read from the studio's files.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "helper/helper_state.hpp"
#include "helper/pair_key.hpp"
#include "helper/probe.hpp"
#include "helper/spawn.hpp"

namespace {

// --- health answers --------------------------------------------------------------------

TEST(HelperHealth, OnlyASuccessfulObjectNamingTheHelperQualifies) {
    struct {
        long status;
        const char* body;
        bool qualifies;
    } cases[] = {
        {200, R"({"app":"zel-helper"})", true},
        {200, R"({"version":"2.0.0","app":"zel-helper","x":[1]})", true},
        {204, R"({"app":"zel-helper"})", true},
        {399, R"({"app":"zel-helper"})", true},
        {400, R"({"app":"zel-helper"})", false},
        {404, R"({"app":"zel-helper"})", false},
        {500, R"({"app":"zel-helper"})", false},
        {200, R"([{"app":"zel-helper"}])", false},
        {200, R"({"app":"zel-helper-old"})", false},
        {200, R"({"app":"ZEL-HELPER"})", false},
        {200, R"({"app":true})", false},
        {200, R"({"name":"zel-helper"})", false},
        {200, R"("zel-helper")", false},
        {200, "zel-helper", false},
        {200, "", false},
        {200, R"({"app":"zel-helper")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        EXPECT_EQ(zel::helper_health(c.status, c.body).has_value(), c.qualifies);
    }
}

// --- the supervisor's count ------------------------------------------------------------

TEST(SupervisionStep, RestartsAfterThreeConsecutiveMissesOnlyWhileWanted) {
    struct Tick {
        bool keep, installing, answers;
    };
    constexpr Tick miss{true, false, false}, answer{true, false, true}, unwanted{false, false, false},
        installing{true, true, false};
    struct {
        const char* name;
        std::vector<Tick> ticks;
        std::vector<int> restarts_at;  // tick indexes that restart
        int probes;
    } cases[] = {
        {"three misses", {miss, miss, miss}, {2}, 3},
        {"two misses are not enough", {miss, miss}, {}, 2},
        {"six misses restart twice", {miss, miss, miss, miss, miss, miss}, {2, 5}, 6},
        {"an answer starts the count again", {miss, miss, answer, miss, miss, miss}, {5}, 6},
        {"installing pauses without probing and resets", {miss, miss, installing, miss, miss, miss}, {5}, 5},
        {"keep off pauses without probing and resets", {miss, miss, unwanted, unwanted, miss, miss}, {}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int misses = 0, probes = 0;
        std::vector<int> restarts;
        for (int i = 0; i < int(c.ticks.size()); ++i) {
            const auto& t = c.ticks[i];
            if (zel::supervision_step(misses, t.keep, t.installing, 3, [&] {
                    ++probes;
                    return t.answers;
                }))
                restarts.push_back(i);
        }
        EXPECT_EQ(restarts, c.restarts_at);
        EXPECT_EQ(probes, c.probes);
    }
}

// --- overlapping starts ----------------------------------------------------------------

TEST(SpawnGate, OverlappingCallersShareOneAttemptAndLaterCallersMakeTheirOwn) {
    zel::SpawnGate gate;
    std::atomic<int> attempts{0};
    std::promise<void> entered, release;
    auto gate_open = release.get_future().share();
    auto first = std::async(std::launch::async, [&] {
        return gate.run([&]() -> zel::SpawnGate::Outcome {
            ++attempts;
            entered.set_value();
            gate_open.wait();
            return base::fail("from the first attempt");
        });
    });
    entered.get_future().wait();
    auto second = std::async(std::launch::async, [&] {
        return gate.run([&]() -> zel::SpawnGate::Outcome {
            ++attempts;
            return {};
        });
    });
    // The second caller is parked on the running attempt; give it time to get there.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release.set_value();
    EXPECT_EQ(first.get(), base::fail("from the first attempt"));
    EXPECT_EQ(second.get(), base::fail("from the first attempt"));
    EXPECT_EQ(attempts, 1);
    // Nothing is running now, so the next caller makes an attempt of its own.
    EXPECT_TRUE(gate.run([&]() -> zel::SpawnGate::Outcome {
        ++attempts;
        return {};
    }));
    EXPECT_EQ(attempts, 2);
}

// --- trimming --------------------------------------------------------------------------

TEST(TrimUnicodeSpace, StripsEveryWhiteSpaceCodePointAtBothEndsOnly) {
    EXPECT_EQ(zel::trim_unicode_space(" \t\n\v\f\r/a b\r\n"), "/a b");
    EXPECT_EQ(zel::trim_unicode_space("\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000/x\u3000"), "/x");
    EXPECT_EQ(zel::trim_unicode_space("\u200b/x"), "\u200b/x");  // zero-width space is not white space
    EXPECT_EQ(zel::trim_unicode_space("/\u00e9\u00a0"), "/\u00e9");
    EXPECT_EQ(zel::trim_unicode_space(" \u3000 "), "");
    EXPECT_EQ(zel::trim_unicode_space(""), "");
}

}  // namespace
