#pragma once
// What the helper integration tests share: a private folder per test laid out as the
// application's (data, logs, and a resource folder), the helper paths that point into it,
// and waiting for a condition without a fixed sleep.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "helper/helper_paths.hpp"
#include "helper/helper_state.hpp"
#include "helper/node.hpp"
#include "helper/probe.hpp"
#include "platform/files.hpp"
#include "support/test_folder.hpp"

namespace helper_test {

namespace fs = std::filesystem;

// Polls `condition` until it holds or `limit` has passed; true when it held.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

inline std::string read_text(const fs::path& path) { return platform::read_file(path).value_or("<missing>"); }

inline void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder for the running test, with an empty resource folder in "app".
inline fs::path fresh_test_folder(std::string_view prefix) {
    auto root = test_support::fresh_test_folder(prefix);
    fs::create_directories(root / "app" / "resources");
    return root;
}

// The application's folders inside `root`, and this process's PATH.
inline zel::HelperPaths paths_in(const fs::path& root) {
    const char* path = std::getenv("PATH");
    return {
        .data_dir = root / "data",
        .log_dir = root / "state" / "logs",
        .resource_dir = root / "app",
        .path_variable = path ? std::optional<std::string>(path) : std::nullopt,
    };
}

// A test with its own folders, no helper wanted or being installed, Node.js at hand, and
// nothing answering on the helper ports.
class Workspace : public testing::Test {
protected:
    void SetUp() override {
        root = fresh_test_folder("zel-helper-");
        paths = paths_in(root);
        zel::helper_keep_flag = false;
        zel::helper_installing_flag = false;
        ASSERT_TRUE(zel::find_node(paths)) << "these tests need Node.js";
        ASSERT_EQ(zel::find_running_helper(), std::nullopt) << "a helper from an earlier test is still answering";
    }

    fs::path root;
    zel::HelperPaths paths;
    zel::HelperProc proc;
};

}  // namespace helper_test
