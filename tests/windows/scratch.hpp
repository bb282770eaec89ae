#pragma once
// A fresh folder for one test, with a non-ASCII name so that every path the test makes
// below it is one a code page would mangle; removed afterwards with all it holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "base/random_token.hpp"
#include "platform/windows/win32.hpp"

namespace zel_test {

class ScratchFolder {
public:
    ScratchFolder() {
        wchar_t temp[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, temp);
        path_ = std::filesystem::path(temp) /
                (L"zel thử nghiệm " + std::filesystem::path(base::random_token().substr(0, 8)).native());
        std::filesystem::create_directories(path_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The same as a test fixture.
class Scratch : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(std::filesystem::is_directory(scratch_.path())); }
    const std::filesystem::path& folder() const { return scratch_.path(); }

private:
    ScratchFolder scratch_;
};

}  // namespace zel_test
