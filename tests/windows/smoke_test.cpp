#include <gtest/gtest.h>

#include <cstdlib>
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

}  // namespace
