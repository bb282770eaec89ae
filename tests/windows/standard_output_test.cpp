/*
 * Starts registered child processes and judges them from outside by exit code and output. One
 * child has several threads write at once into a file, which the test reads back and splits at
 * line feeds; the other has no standard output and must still end with 0. Child and test both
 * build their lines with line_of, so the two sides agree on the text.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child.hpp"
#include "platform/files.hpp"
#include "platform/standard_output.hpp"
#include "scratch.hpp"

namespace {

constexpr int threads = 4;
constexpr int lines_per_thread = 300;

// Each pair of numbers gives a different line, so a set can hold all 4 * 300 = 1200 of them.
std::string line_of(int thread, int n) {
    return "[zel] luồng " + std::to_string(thread) + " dòng " + std::to_string(n) + " " + std::string(200, 'x');
}

// "stdout-lines": several threads write their lines at once.
const bool lines = zel_test::register_child(L"stdout-lines", [](const std::vector<std::wstring>&) {
    platform::ignore_broken_pipes();
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t] {
            for (int n = 0; n < lines_per_thread; ++n) platform::write_standard_output_line(line_of(t, n));
        });
    for (auto& writer : writers) writer.join();
    return 0;
});

// "stdout-none": a process without a standard output writes all the same.
const bool none = zel_test::register_child(L"stdout-none", [](const std::vector<std::wstring>&) {
    ::SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    platform::write_standard_output_line("[zel] không ai đọc");
    return 0;
});

using StandardOutput = zel_test::Scratch;

TEST_F(StandardOutput, LinesFromManyThreadsArriveWholeAsUtf8WithLineFeeds) {
    const auto out = folder() / L"đầu ra.txt";
    ASSERT_EQ(zel_test::run_child(L"stdout-lines", {}, out), 0);
    auto text = platform::read_file(out);
    ASSERT_TRUE(text) << text.error().message;
    std::set<std::string> expected, got;
    for (int t = 0; t < threads; ++t)
        for (int n = 0; n < lines_per_thread; ++n) expected.insert(line_of(t, n));
    // The set would hide a line written twice, so count is kept beside it. start ends just past
    // the last line feed and equals the size only if no text follows.
    std::size_t start = 0, count = 0;
    for (std::size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1, ++count)
        got.insert(text->substr(start, end - start));
    EXPECT_EQ(start, text->size()) << "the output ends inside a line";
    EXPECT_EQ(count, expected.size());
    EXPECT_EQ(got, expected);  // no line torn, none has a carriage return
}

TEST(StandardOutputMissing, IsNotAnError) { EXPECT_EQ(zel_test::run_child(L"stdout-none", {}), 0); }

}  // namespace
