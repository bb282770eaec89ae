#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The test's environment holds a Vietnamese value, set by ctest (tests/wine.cmake). It
// arrives byte for byte only when the program's manifest makes UTF-8 its code page: in
// code page 1252 the letters outside Latin-1 would come as "?".
TEST(WindowsTestProgram, ReadsItsEnvironmentAsUtf8) {
    const char* value = std::getenv("ZEL_TEST_UTF8");
    ASSERT_NE(value, nullptr) << "run through ctest, which sets ZEL_TEST_UTF8";
    EXPECT_EQ(std::string(value), "Tệp đã chuyển");
}

// The process tests start the Windows node.exe whose path the build compiled in; a path
// of the build machine is found under wine through its drive Z:.
TEST(WindowsTestProgram, FindsTheWindowsNodeItWasBuiltWith) {
#ifdef ZEL_TEST_WINDOWS_NODE
    EXPECT_TRUE(std::filesystem::is_regular_file(ZEL_TEST_WINDOWS_NODE)) << ZEL_TEST_WINDOWS_NODE;
#else
    GTEST_SKIP() << "configured without -DZEL_TEST_WINDOWS_NODE=$(scripts/windows-node.sh)";
#endif
}

}  // namespace
