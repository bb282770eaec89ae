#pragma once
// A fresh folder for one test, with a non-ASCII name so that every path the test makes
// below it is one a code page would mangle; removed afterwards with all it holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "base/random_token.hpp"
#include "platform/windows/win32.hpp"

namespace zel_test {

class Scratch : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1] = {};
        ASSERT_GT(::GetTempPathW(MAX_PATH + 1, temp), 0u);
        folder_ = std::filesystem::path(temp) /
                  (L"zel thử nghiệm " + std::filesystem::path(base::random_token().substr(0, 8)).native());
        ASSERT_TRUE(std::filesystem::create_directories(folder_));
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

}  // namespace zel_test
