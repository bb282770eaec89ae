// This system's key in the update manifest (update/platform_key_windows.cpp); the rules of
// choosing a package by the key are the platform-neutral unit/update_rules_test.cpp.
#include <gtest/gtest.h>

#include "update/manifest.hpp"

namespace {

TEST(UpdateManifest, ThisSystemsKeyIsWindowsAndTheArchitecture) {
    EXPECT_EQ(zel::platform_key("x86_64"), "windows-x86_64");
    EXPECT_EQ(zel::platform_key("aarch64"), "windows-aarch64");
}

}  // namespace
