#pragma once
// What tests that touch the file system share: a private folder per test, and environment
// variables pointed into it for as long as the test runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace test_support {

// A fresh, empty folder for the running test, named after `prefix` and the test, with a
// part the system makes unique (mkdtemp), so that parallel runs never meet. The process id
// would not do: tests that run in a process namespace of their own (tests/netns.sh) share
// the same few ids, and the temporary folder, with every other such test running at once.
inline std::filesystem::path fresh_test_folder(std::string_view prefix) {
    std::string name = (std::filesystem::temp_directory_path() /
                        (std::string(prefix) + testing::UnitTest::GetInstance()->current_test_info()->name() + "-XXXXXX"))
                           .string();
    // A test must never go on without its folder: it would work in whatever path it got.
    if (::mkdtemp(name.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp " + name);
    return name;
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
