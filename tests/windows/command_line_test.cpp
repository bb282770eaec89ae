#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/command_line.hpp"
#include "platform/windows/win32.hpp"

#include <shellapi.h>

namespace {

// Each command line is split again by the system's own splitter, which follows the same
// rules as the C runtime of the started program: what comes back must be what went in.
TEST(CommandLine, SplitsBackIntoTheSameArguments) {
    const std::vector<std::vector<std::wstring>> cases = {
        {L"--an"},
        {L""},
        {L"two words", L"tab\there"},
        {L"say \"hi\""},
        {L"C:\\path with space\\"},
        {L"C:\\ends\\in\\backslashes\\\\"},
        {L"a\\\\\"b"},
        {L"\\\"", L"\\\\"},
        {L"tiếng Việt ✓", L"日本"},
        {L"\"", L"\"\"", L"x\"y\"z"},
    };
    const std::filesystem::path program = L"C:\\Program Files\\ZEL Connect\\zel-connect.exe";
    for (const auto& arguments : cases) {
        std::wstring line = platform::windows::command_line(program, arguments);
        int count = 0;
        wchar_t** words = ::CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(words, nullptr);
        std::vector<std::wstring> back(words, words + count);
        ::LocalFree(words);
        ASSERT_FALSE(back.empty());
        EXPECT_EQ(back[0], program.native());
        EXPECT_EQ(std::vector<std::wstring>(back.begin() + 1, back.end()), arguments);
    }
}

TEST(CommandLine, PlainArgumentsStayUnquoted) {
    EXPECT_EQ(platform::windows::command_line(L"C:\\zel-connect.exe", {L"--an"}), L"\"C:\\zel-connect.exe\" --an");
    EXPECT_EQ(platform::windows::quote_argument(L"C:\\a\\b"), L"C:\\a\\b");
    EXPECT_EQ(platform::windows::quote_argument(L""), L"\"\"");
}

}  // namespace
