// The rules by which the installer's output becomes progress and error texts, and the
// pattern by which the standalone helper's processes are recognised (which executables
// count as Node.js differs by system: unit/legacy_helper_linux_test.cpp,
// windows/legacy_helper_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/install.hpp"
#include "helper/legacy.hpp"
#include "base/wildcard.hpp"

namespace {

using Lines = std::vector<std::string>;

// Feeds `chunks` one after another, then ends the stream.
Lines split(const std::vector<std::string>& chunks) {
    zel::LineSplitter splitter;
    Lines out;
    auto take = [&](const std::string& line) { out.push_back(line); };
    for (const auto& chunk : chunks)
        if (!splitter.feed(chunk, take)) return out;
    splitter.finish(take);
    return out;
}

TEST(InstallerOutput, StandardOutputLines) {
    struct Case {
        std::vector<std::string> chunks;
        Lines lines;
    };
    const std::vector<Case> cases = {
        {{"một\r\nhai"}, {"một", "hai"}},                   // CR LF, then a last line without LF
        {{"a\n", "\n", "b\n"}, {"a", "", "b"}},               // empty lines count
        {{"a\n"}, {"a"}},                                     // a final LF adds no empty line
        {{""}, {}},
        {{"hal", "f li", "ne\nnext"}, {"half line", "next"}},  // lines across reads
        {{"Đ\xC3", "\xA3 t\xE1\xBA", "\xA3i\n"}, {"Đã tải"}},  // a character split between reads
        {{"a\r\r\n"}, {"a\r"}},                               // one CR only
        {{"a\rb\n"}, {"a\rb"}},                               // a lone CR is text
        {{"ok\n\xFF bad\nnever\n"}, {"ok"}},                  // not UTF-8: that line and the rest dropped
        {{"ok\nbad \xC3", "\nnever"}, {"ok"}},                // truncated sequence at a line end
        {{"ok\ntail \xFF"}, {"ok"}},                          // an unterminated last line that is not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.chunks), c.lines) << testing::PrintToString(c.chunks);
}

TEST(InstallerOutput, ErrorTailAndDetail) {
    struct Case {
        std::string text;
        Lines tail;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"1\n2\n3\n4\n5\n6\n7\n", {"7", "6", "5", "4", "3"}, "7"},
        {"1\r\n2\r\n3", {"3", "2", "1"}, "3"},
        {"", {}, "không rõ"},
        {"lỗi\n\n", {"", "lỗi"}, ""},  // ends with an empty line: nothing after the prefix
        {"\n", {""}, ""},
        {"only", {"only"}, "only"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zel::error_tail(c.text), c.tail) << testing::PrintToString(c.text);
        EXPECT_EQ(zel::error_detail(c.text), c.detail) << testing::PrintToString(c.text);
    }
}

TEST(LegacyHelper, WildcardMatch) {
    struct Case {
        std::string_view pattern, text;
        bool match;
    };
    const std::vector<Case> cases = {
        {"*.zel-helper*helper*index.mjs*", "node /home/u/.zel-helper/helper/index.mjs", true},
        {"*.zel-helper*helper*index.mjs*", "NODE /HOME/U/.ZEL-HELPER/HELPER/INDEX.MJS --port 1", true},
        {"*.zel-helper*helper*index.mjs*", "node helper/index.mjs", false},
        {"*.zel-helper*helper*index.mjs*", "node /x/zel-helper/helper/index.mjs", false},  // the dot matters
        {"*.zel-helper*helper*index.mjs*", "node /x/.zel-helper/index.mjs", false},  // "helper" must come again
        {"*.zel-helper*helper*index.mjs*", ".zel-helperhelperindex.mjs", true},
        {"a*b", "ab", true},
        {"a*b", "aXbXb", true},
        {"a*b", "aXbX", false},
        {"*", "", true},
        {"", "", true},
        {"", "x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(base::wildcard_match(c.pattern, c.text, base::LetterCase::ignore_ascii), c.match) << c.pattern << " ~ " << c.text;
}

}  // namespace
