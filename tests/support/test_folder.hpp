#pragma once
// What tests that touch the file system share: a private folder per test, and environment
// variables pointed into it for as long as the test runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

// A fresh, empty folder for the running test, named after `prefix`, the process and the
// test, so that parallel runs and earlier leftovers never meet.
inline std::filesystem::path fresh_test_folder(std::string_view prefix) {
    auto root = std::filesystem::temp_directory_path() /
                (std::string(prefix) + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    return root;
}

// Sets an environment variable while it lives, then puts back the earlier value (or
// absence).
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) saved_ = old;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        if (saved_)
            ::setenv(name_.c_str(), saved_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace test_support
