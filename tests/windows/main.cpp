// The Windows platform tests' entry: a child mode when started as one (child.hpp), else
// the tests.
#include <gtest/gtest.h>

#include "child.hpp"

int main(int argc, char** argv) {
    if (auto code = zel_test::run_child_mode()) return *code;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
