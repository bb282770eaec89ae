/*
 * Feeds a table of check outcomes, each with or without a result number, to zel::verdict_answer
 * and compares the success or the whole error text with the expected one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/presence.hpp"

namespace {

using Outcome = platform::PresenceCheck::Outcome;

// What the page is told for each ending of a check, with the system's own result number
// (Windows Hello's) and without one (polkit's).
TEST(Presence, VerdictsBecomeThePagesAnswers) {
    // Where no number is given, the text takes one from the outcome: no_prompt gives 1,
    // not_registered 2, refused 5. A given number is shown as it is, so refused with 42 reads
    // "Windows Hello: 42".
    struct {
        Outcome outcome;
        std::optional<int> number;
        std::optional<std::string> failure;  // nullopt: success
    } cases[] = {
        {Outcome::verified, 0, std::nullopt},
        {Outcome::dismissed, 6, "cancel"},
        {Outcome::no_prompt, 1, "Windows Hello: 1"},
        {Outcome::refused, 2, "Windows Hello: 2"},
        {Outcome::refused, 3, "Windows Hello: 3"},
        {Outcome::refused, 4, "Windows Hello: 4"},
        {Outcome::refused, 5, "Windows Hello: 5"},
        {Outcome::refused, 42, "Windows Hello: 42"},
        {Outcome::verified, std::nullopt, std::nullopt},
        {Outcome::dismissed, std::nullopt, "cancel"},
        {Outcome::no_prompt, std::nullopt, "Windows Hello: 1"},
        {Outcome::not_registered, std::nullopt, "Windows Hello: 2"},
        {Outcome::refused, std::nullopt, "Windows Hello: 5"},
    };
    for (const auto& c : cases) {
        auto answer = zel::verdict_answer({c.outcome, c.number});
        const std::string which = std::to_string(static_cast<int>(c.outcome)) + "/" +
                                  (c.number ? std::to_string(*c.number) : std::string("none"));
        if (!c.failure) {
            EXPECT_TRUE(answer) << which;
        } else {
            // ASSERT, because error() may only be read on a failure; it ends the test, so later
            // rows do not run.
            ASSERT_FALSE(answer) << which;
            EXPECT_EQ(answer.error().message, *c.failure) << which;
        }
    }
}

}  // namespace
