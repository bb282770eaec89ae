// The one argument decoder every page operation and command reads its arguments with:
// what it accepts, and that every refusal names the key in the same words.
#include <gtest/gtest.h>

#include <string>

#include "commands/arguments.hpp"
#include "shell/bridge/arguments.hpp"

namespace {

// A read member as JSON text, "absent", or the failure text.
template <class T>
std::string describe(const shell::Result<T>& read) {
    // Strings keep their JSON quotes, so a member holding the text absent prints as "absent" in
    // quotes and cannot be mistaken for a missing one.
    return read ? nlohmann::json(*read).dump() : read.error().message;
}
// Being no template, this overload wins over the one above for optional strings. It separates
// three outcomes: a refusal, a successful read that found nothing, and a value.
std::string describe(const shell::Result<std::optional<std::string>>& read) {
    if (!read) return read.error().message;
    return *read ? nlohmann::json(**read).dump() : "absent";
}
std::string describe(const shell::Result<const nlohmann::json*>& read) {
    if (!read) return read.error().message;
    // A null pointer means no member, while a pointer to a JSON null would print as null.
    return *read ? (*read)->dump() : "absent";
}

// Each row gets its own decoder and one read of `k`. The rows pin down how null depends on the
// kind: absent for the two optional reads, a value for `any`, a wrong type for `string`. An empty
// body reads as having no members.
TEST(Arguments, ReadsEachKindOfMemberAndWordsEveryRefusalAlike) {
    enum Kind { string, boolean, any, optional_string, optional };
    struct {
        const char* body;
        Kind kind;
        std::string expected;  // as describe() gives it; a leading '~' means "starts with"
    } cases[] = {
        {R"({"k":"v","other":1})", string, R"("v")"},
        {"", optional_string, "absent"},
        {R"({"k":null})", optional_string, "absent"},
        {R"({"k":"v"})", optional_string, R"("v")"},
        {R"({"k":[1]})", optional, "[1]"},
        {R"({"k":null})", optional, "absent"},
        {R"({"k":true})", boolean, "true"},
        {R"({"k":null})", any, "null"},
        {R"({"k":{"a":[]}})", any, R"({"a":[]})"},
        {R"({})", string, "invalid argument `k` in test: missing"},
        {R"({"k":null})", string, "invalid argument `k` in test: expected a string"},
        {R"({"k":"true"})", boolean, "invalid argument `k` in test: expected a boolean"},
        {R"({})", any, "invalid argument `k` in test: missing"},
        {R"({"k":5})", optional_string, "invalid argument `k` in test: expected a string"},
        {R"(["k"])", optional, "invalid argument `k` in test: the arguments are not a JSON object"},
        {R"("k")", string, "invalid argument `k` in test: the arguments are not a JSON object"},
        {R"({"k":)", optional_string, "~invalid argument `k` in test: invalid arguments: "},
    };
    for (const auto& c : cases) {
        // The kind shows as its number in the enum: 0 is `string`, 4 is `optional`.
        SCOPED_TRACE(std::string(c.body) + " as kind " + std::to_string(c.kind));
        // The context is placed straight after the quoted key, hence its leading space. Even a
        // malformed body is refused at the read, not here.
        shell::Arguments args(c.body, " in test");
        std::string text;
        switch (c.kind) {
        case string: text = describe(args.string("k")); break;
        case boolean: text = describe(args.boolean("k")); break;
        case any: text = describe(args.any("k")); break;
        case optional_string: text = describe(args.optional_string("k")); break;
        case optional: text = describe(args.optional("k")); break;
        }
        // Only the cut-off JSON row uses the prefix form: what follows its last colon is not
        // pinned. `substr(1)` drops the marker before comparing.
        if (c.expected.starts_with('~'))
            EXPECT_TRUE(text.starts_with(c.expected.substr(1))) << text;
        else
            EXPECT_EQ(text, c.expected);
    }
}

// The commands' texts are the shared decoder's, with the command named after the key.
TEST(Arguments, CommandsNameThemselvesInTheirRefusals) {
    // The text "true" is not converted to a boolean. The three reads share one decoder, so `msg`
    // also shows that earlier refusals do not spoil later reads.
    zel::Arguments args("helper_keep", R"({"on":"true","msg":"hi"})");
    EXPECT_EQ(args.boolean("on").error().message, "invalid argument `on` for command `helper_keep`: expected a boolean");
    EXPECT_EQ(args.string("kind").error().message, "invalid argument `kind` for command `helper_keep`: missing");
    // A refusal would turn into the empty string here and fail the comparison.
    EXPECT_EQ(args.string("msg").value_or(""), "hi");
    // An empty array is valid JSON but holds no named members, so the refusal concerns the whole
    // body rather than a missing key. The temporary decoder lives until the end of the full
    // expression, which covers the read and its message.
    EXPECT_EQ(zel::Arguments("dl_save", "[]").any("meta").error().message,
              "invalid argument `meta` for command `dl_save`: the arguments are not a JSON object");
}

}  // namespace
