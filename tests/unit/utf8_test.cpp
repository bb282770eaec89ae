/*
 * Checks UTF-8 decoding and the passing on of failures with base::Result. The first test fixes how
 * many bytes one decoding step consumes; the second shows the same division at work on whole
 * strings, where each ill-formed part becomes one U+FFFD. The last test calls described(), which
 * calls number(), to follow a failure through two result types.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/utf8.hpp"

namespace {

using namespace std::string_literals;

// An ill-formed part ends before the first byte that cannot continue it. After ED, the byte A0 is
// already impossible, so only ED is consumed, while F0 9F 98 is a possible beginning up to the A.
TEST(Utf8, DecodesOneSequenceOrTheMaximalIllFormedPart) {
    struct Case {
        std::string text;
        char32_t code;
        std::size_t length;
        bool valid;
    } cases[] = {
        {"A", U'A', 1, true},
        {"\xC3\xA9x", U'\u00E9', 2, true},
        {"\xE2\x82\xAC", U'\u20AC', 3, true},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
        {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
        {"\xC0\xAF", U'\uFFFD', 1, false},           // overlong lead byte
        {"\xE0\x80\x80", U'\uFFFD', 1, false},       // overlong three-byte form
        {"\xED\xA0\x80", U'\uFFFD', 1, false},       // surrogate
        {"\xF4\x90\x80\x80", U'\uFFFD', 1, false},   // past the last plane
        {"\xE2\x82", U'\uFFFD', 2, false},           // cut short: both bytes are one part
        {"\xF0\x9F\x98" "A", U'\uFFFD', 3, false},   // cut short before another character
        {"\x80", U'\uFFFD', 1, false},               // lone continuation byte
        {"\xFF", U'\uFFFD', 1, false},
    };
    for (const auto& c : cases) {
        auto step = base::decode_utf8(c.text);
        EXPECT_EQ(step.code, c.code) << testing::PrintToString(c.text);
        EXPECT_EQ(step.length, c.length) << testing::PrintToString(c.text);
        EXPECT_EQ(step.valid, c.valid) << testing::PrintToString(c.text);
    }
}

// The surrogate ED A0 80 gives three marks because each of its bytes is a part of its own, while
// the cut-short F0 9F 98 gives one.
TEST(Utf8, LossyTextReplacesEachIllFormedPartOnce) {
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {"/home/an/node", "/home/an/node"},
        {"/home/\xC3\xA2n", "/home/\xC3\xA2n"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82" "b", "\xEF\xBF\xBD" "b"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
        {""s, ""s},
    };
    for (const auto& c : cases) EXPECT_EQ(base::lossy_utf8(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

base::Result<int> number(bool ok) {
    if (!ok) return base::fail("no number");
    return 7;
}

base::Result<std::string> described(bool ok) {
    // On failure this returns from described() with the same error, though the result type
    // differs; on success the 7 is discarded.
    ZEL_TRY(number(ok));
    return "a number";
}

TEST(Result, TryPassesTheFailureOnAndGoesOnAfterASuccess) {
    EXPECT_EQ(described(true), "a number");
    auto failed = described(false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "no number");
}

}  // namespace
