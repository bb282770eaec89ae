#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/temporary_file.hpp"
#include "shell/bridge/body_parts.hpp"

namespace {

using shell::PartHeader;
using shell::PartTransfers;

TEST(BodyParts, HeaderIsIdOffsetAndTotal) {
    auto ok = shell::parse_part_header("ab12Z 4194304 9000000");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->id, "ab12Z");
    EXPECT_EQ(ok->offset, 4194304u);
    EXPECT_EQ(ok->total, 9000000u);
    for (const char* bad : {"", "a 0", "a b 10", "a 10 10", "a 11 10", "a -1 5", "a+b 0 5", "a  0 5", "a 0 5 ",
                            " a 0 5", "a 0x1 5", "a 0 99999999999999999999"})
        EXPECT_FALSE(shell::parse_part_header(bad)) << '"' << bad << '"';
    EXPECT_TRUE(shell::parse_part_header(std::string(64, 'a') + " 0 1"));
    EXPECT_FALSE(shell::parse_part_header(std::string(65, 'a') + " 0 1"));
}

std::string read_whole(shell::BodyCollector body) {
    if (!body.in_file()) return body.memory();
    auto file = std::move(body).take_file();
    std::string out(file.size, '\0');
    auto got = platform::read_at(file.handle(), out.data(), out.size(), file.offset);
    EXPECT_TRUE(got && *got == out.size());
    return out;
}

TEST(BodyParts, PartsInOrderMakeTheWholeBodyInMemoryOrInAFile) {
    const auto now = PartTransfers::Clock::now();
    for (std::size_t threshold : {std::size_t(100), std::size_t(5)}) {
        PartTransfers parts;
        auto first = parts.add_part("o\nmain", "op", {"x", 0, 9}, "abcd", 100, threshold, now);
        ASSERT_TRUE(first && !*first);
        // The same id of another origin or window is another body.
        auto other = parts.add_part("p\nmain", "op", {"x", 0, 2}, "zz", 100, threshold, now);
        ASSERT_TRUE(other && *other);
        EXPECT_EQ(read_whole(std::move(**other)), "zz");
        auto last = parts.add_part("o\nmain", "op", {"x", 4, 9}, "efghi", 100, threshold, now);
        ASSERT_TRUE(last && *last) << threshold;
        EXPECT_EQ((*last)->in_file(), threshold == 5);
        EXPECT_EQ(read_whole(std::move(**last)), "abcdefghi");
        EXPECT_TRUE(parts.empty());
    }
}

TEST(BodyParts, APartThatDoesNotContinueItsBodyDropsIt) {
    const auto now = PartTransfers::Clock::now();
    const struct {
        PartHeader second;
        std::string bytes;
    } cases[] = {
        {{"x", 3, 10}, "defg"},      // skips a byte
        {{"x", 2, 10}, "cdef"},      // repeats one
        {{"x", 4, 11}, "efgh"},      // another total
        {{"x", 4, 10}, "efghijk"},   // longer than the total
        {{"x", 4, 10}, ""},          // empty
    };
    for (const auto& c : cases) {
        PartTransfers parts;
        ASSERT_TRUE(parts.add_part("o\nw", "op", {"x", 0, 10}, "abcd", 100, 100, now));
        EXPECT_FALSE(parts.add_part("o\nw", "op", c.second, c.bytes, 100, 100, now)) << c.second.offset << " " << c.bytes;
        // Nothing of the body is left to continue.
        EXPECT_FALSE(parts.add_part("o\nw", "op", {"x", 4, 10}, "efgh", 100, 100, now));
    }
    PartTransfers parts;
    EXPECT_FALSE(parts.add_part("o\nw", "op", {"y", 4, 10}, "efgh", 100, 100, now));  // never started
    auto large = parts.add_part("o\nw", "op", {"x", 0, 101}, "a", 100, 100, now);
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().message, "arguments too large (more than 100 bytes)");
    // Starting again under the same id gives up the earlier body.
    ASSERT_TRUE(parts.add_part("o\nw", "op", {"x", 0, 4}, "ab", 100, 100, now));
    ASSERT_TRUE(parts.add_part("o\nw", "op", {"x", 0, 3}, "xy", 100, 100, now));
    auto restarted = parts.add_part("o\nw", "op", {"x", 2, 3}, "z", 100, 100, now);
    ASSERT_TRUE(restarted && *restarted);
    EXPECT_EQ(read_whole(std::move(**restarted)), "xyz");
}

// One document holding every slot it may, with uploads it keeps alive, takes none from
// another document; and a body belongs to the operation its first part was sent for.
TEST(BodyParts, SlotsAreCountedPerOwnerAndAnUploadStaysWithItsOperation) {
    const auto now = PartTransfers::Clock::now();
    PartTransfers parts;
    for (std::size_t i = 0; i < PartTransfers::max_open_per_owner; ++i)
        ASSERT_TRUE(parts.add_part("site\nmain", "op", {"u" + std::to_string(i), 0, 10}, "a", 100, 100, now));
    auto refused = parts.add_part("site\nmain", "op", {"more", 0, 10}, "a", 100, 100, now);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "too many large calls at once");
    // The same origin in another window, and another origin in the same one, still have theirs.
    EXPECT_TRUE(parts.add_part("site\nother", "op", {"u0", 0, 10}, "a", 100, 100, now));
    auto app = parts.add_part("app\nmain", "helper_http", {"big", 0, 2}, "ab", 100, 100, now);
    ASSERT_TRUE(app && *app);

    // A part sent under another operation's name drops the body it claims to continue.
    ASSERT_TRUE(parts.add_part("app\nmain", "fs:write-file", {"w", 0, 4}, "ab", 100, 100, now));
    auto other = parts.add_part("app\nmain", "helper_http", {"w", 2, 4}, "cd", 100, 100, now);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message, "part of another call");
    EXPECT_FALSE(parts.add_part("app\nmain", "fs:write-file", {"w", 2, 4}, "cd", 100, 100, now));
}

TEST(BodyParts, AnAnswerIsReadPartByPartByItsOwnerOnlyThenDropped) {
    auto fd = platform::open_unnamed_file(std::filesystem::temp_directory_path());
    ASSERT_TRUE(fd) << fd.error().message;
    const std::uint64_t size = shell::body_part_size + 10;
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    // The body starts 3 bytes into its file, after room its writer kept free.
    ASSERT_TRUE(platform::write_at(fd->get(), "hdr" + bytes, 0));
    shell::FileBody body{std::make_shared<const platform::UniqueHandle>(std::move(*fd)), 3, size};
    std::weak_ptr<const platform::UniqueHandle> file = body.file;

    const auto now = PartTransfers::Clock::now();
    PartTransfers parts;
    auto id = parts.keep_answer("o\nw", std::move(body), now);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 32u);
    EXPECT_FALSE(parts.answer_part("o\nother", *id, 0, now));
    EXPECT_FALSE(parts.answer_part("p\nw", *id, 0, now));
    EXPECT_FALSE(parts.answer_part("o\nw", *id, 5, now));
    EXPECT_FALSE(parts.answer_part("o\nw", *id, size, now));
    auto first = parts.answer_part("o\nw", *id, 0, now);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, bytes.substr(0, shell::body_part_size));
    auto last = parts.answer_part("o\nw", *id, shell::body_part_size, now);
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, bytes.substr(shell::body_part_size));
    // Read to its end, the answer and its file are gone.
    EXPECT_TRUE(parts.empty());
    EXPECT_TRUE(file.expired());
}

TEST(BodyParts, WhatNoOneAsksForWithinTheIdleLimitIsDropped) {
    auto fd = platform::open_unnamed_file(std::filesystem::temp_directory_path());
    ASSERT_TRUE(fd);
    shell::FileBody body{std::make_shared<const platform::UniqueHandle>(std::move(*fd)), 0, 1};
    std::weak_ptr<const platform::UniqueHandle> file = body.file;
    const auto start = PartTransfers::Clock::now();
    PartTransfers parts;
    ASSERT_TRUE(parts.keep_answer("o\nw", std::move(body), start));
    ASSERT_TRUE(parts.add_part("o\nw", "op", {"x", 0, 10}, "abcd", 100, 100, start));
    // Still there at the limit: a part keeps an upload alive.
    ASSERT_TRUE(parts.add_part("o\nw", "op", {"x", 4, 10}, "ef", 100, 100, start + PartTransfers::idle_limit));
    parts.purge(start + PartTransfers::idle_limit + std::chrono::seconds(1));
    EXPECT_TRUE(file.expired());
    EXPECT_FALSE(parts.empty());
    parts.purge(start + 2 * PartTransfers::idle_limit + std::chrono::seconds(1));
    EXPECT_TRUE(parts.empty());
}

}  // namespace
