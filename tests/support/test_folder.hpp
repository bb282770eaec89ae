#pragma once
// What tests that touch the file system share: a private folder per test, and environment
// variables pointed into it for as long as the test runs. The same on every system; the
// environment's calls are the system's own (support/environment.hpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "support/environment.hpp"

namespace test_support {

// A fresh, empty folder for the running test, named after `prefix` and the test, with a
// random part, so that parallel runs never meet. The folder is created only when no entry
// has its name, so a test never works in a folder that was there before. The process id
// would not do for the unique part: tests that run in a process namespace of their own
// (tests/netns.sh) share the same few ids, and the temporary folder, with every other such
// test running at once.
inline std::filesystem::path fresh_test_folder(std::string_view prefix) {
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device source;
    std::uniform_int_distribution<int> digit(0, sizeof digits - 2);
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    const std::string base = std::string(prefix) + testing::UnitTest::GetInstance()->current_test_info()->name() + "-";
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = base;
        for (int i = 0; i < 12; ++i) name += digits[digit(source)];
        const std::filesystem::path folder = temp / name;
        // Only this user may look inside, as with the system's own temporary folders.
        if (std::filesystem::create_directory(folder, error)) {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
            return folder;
        }
        if (error) break;  // not a name taken, but a folder that cannot be made
    }
    // A test must never go on without its folder: it would work in whatever path it got.
    throw std::system_error(error ? error : std::make_error_code(std::errc::file_exists),
                            "cannot make a test folder in " + temp.string());
}

// Sets an environment variable while it lives, then puts back the earlier value (or
// absence).
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value)
        : name_(std::move(name)), saved_(environment_variable(name_)) {
        set_environment_variable(name_, value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() { set_environment_variable(name_, saved_); }

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace test_support
