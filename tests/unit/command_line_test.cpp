// What the command line settles before the application starts: which arguments only want
// an answer, which are refused, and which are left to the running application.
#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using zel::MessageLanguage;

enum class Outcome { starts, version, help, refused };

Outcome outcome_of(const std::optional<zel::CommandLineAnswer>& answer) {
    if (!answer) return Outcome::starts;
    if (answer->exit_code == zel::usage_exit_code) return Outcome::refused;
    if (answer->exit_code != 0) ADD_FAILURE() << "exit code " << answer->exit_code;
    if (answer->text.starts_with("ZEL Connect ")) return Outcome::version;
    return Outcome::help;
}

TEST(CommandLine, FirstArgumentThatSettlesItWins) {
    struct {
        std::vector<std::string_view> args;  // after the program path
        Outcome outcome;
    } cases[] = {
        {{}, Outcome::starts},
        {{"--an"}, Outcome::starts},
        {{"zel://app/du-an/42?tab=tep"}, Outcome::starts},
        {{"--an", "zel://site/x"}, Outcome::starts},
        // Not an option: a link the application ignores, as any other text.
        {{"https://example.com/-h"}, Outcome::starts},
        {{"--version"}, Outcome::version},
        {{"--help"}, Outcome::help},
        {{"-h"}, Outcome::help},
        {{"--an", "-h"}, Outcome::help},
        {{"--version", "--help"}, Outcome::version},
        {{"-h", "--bogus"}, Outcome::help},
        {{"--bogus"}, Outcome::refused},
        {{"--bogus", "--help"}, Outcome::refused},
        {{"zel://app/x", "-x"}, Outcome::refused},
        {{"-"}, Outcome::refused},
        {{"--"}, Outcome::refused},
        // Options are exact: no abbreviations, no case folding, no attached values.
        {{"--AN"}, Outcome::refused},
        {{"--ver"}, Outcome::refused},
        {{"--an=1"}, Outcome::refused},
        {{"-help"}, Outcome::refused},
    };
    for (const auto& c : cases) {
        std::vector<std::string_view> args{"zel-connect"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (auto a : c.args) shown += std::string(a) + ' ';
        EXPECT_EQ(outcome_of(zel::command_line_answer(args, MessageLanguage::english)), c.outcome) << shown;
    }
}

TEST(CommandLine, HelpAndRefusalSpeakTheLanguageTheyAreAskedIn) {
    std::vector<std::string_view> help{"zel-connect", "-h"};
    auto english = zel::command_line_answer(help, MessageLanguage::english);
    auto vietnamese = zel::command_line_answer(help, MessageLanguage::vietnamese);
    ASSERT_TRUE(english && vietnamese);
    // Both usage lines, the short option included: the second is how a user finds -h at all.
    EXPECT_TRUE(english->text.starts_with("Usage: zel-connect [--an] [LINK]\n"
                                          "       zel-connect -h | --help | --version\n"))
        << english->text;
    EXPECT_NE(english->text.find("-h, --help"), std::string::npos) << english->text;
    EXPECT_TRUE(vietnamese->text.starts_with("Cách dùng: zel-connect [--an] [LIÊN-KẾT]\n"
                                             "       zel-connect -h | --help | --version\n"))
        << vietnamese->text;
    EXPECT_NE(vietnamese->text.find("-h, --help"), std::string::npos) << vietnamese->text;

    std::vector<std::string_view> bogus{"zel-connect", "--bogus"};
    auto refused = zel::command_line_answer(bogus, MessageLanguage::english);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, "zel-connect: unknown option '--bogus'\nTry 'zel-connect --help'.\n");
    refused = zel::command_line_answer(bogus, MessageLanguage::vietnamese);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, "zel-connect: không có tùy chọn '--bogus'\nXem 'zel-connect --help'.\n");
}

}  // namespace
