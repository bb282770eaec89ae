#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/utf8_path.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win32.hpp"

namespace {

// The known folders agree with what the system hands every program of the session in its
// environment (both come from the user's profile).
TEST(KnownFolders, AreTheProfileFolders) {
    auto roaming = platform::user_data_dir();
    auto local = platform::user_state_dir();
    auto cache = platform::user_cache_dir();
    auto config = platform::user_config_dir();
    ASSERT_TRUE(roaming) << roaming.error().message;
    ASSERT_TRUE(local) << local.error().message;
    ASSERT_TRUE(cache && config);
    ASSERT_NE(_wgetenv(L"APPDATA"), nullptr);
    ASSERT_NE(_wgetenv(L"LOCALAPPDATA"), nullptr);
    EXPECT_EQ(roaming->native(), std::wstring(_wgetenv(L"APPDATA")));
    EXPECT_EQ(local->native(), std::wstring(_wgetenv(L"LOCALAPPDATA")));
    EXPECT_EQ(*cache, *local);
    EXPECT_EQ(*config, *roaming);
    EXPECT_TRUE(roaming->is_absolute() && local->is_absolute());
    EXPECT_NE(*roaming, *local);
    // Windows has no runtime folder; the callers fall back to the cache.
    EXPECT_FALSE(platform::user_runtime_dir());
}

TEST(KnownFolders, ExecutablePathIsThisProgram) {
    auto self = platform::executable_path();
    ASSERT_TRUE(self) << self.error().message;
    EXPECT_TRUE(self->is_absolute());
    EXPECT_EQ(self->filename(), L"zel_windows_platform_tests.exe");
    EXPECT_TRUE(std::filesystem::is_regular_file(*self));
}

// A user whose folder has a name outside every code page: the path comes back exactly,
// and files below it can be written and read by their UTF-16 names. The folder is moved
// the way a profile's folders are redirected, through the user's shell folder settings;
// that is the user's setting for every program, so the tests that read these folders
// hold a lock against one another while it lasts (tests/CMakeLists.txt).
TEST(KnownFolders, NonAsciiFolderNamesRoundTrip) {
    constexpr const wchar_t* shell_folders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    wchar_t saved[1024] = {};
    DWORD size = sizeof saved;
    ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, shell_folders, L"AppData", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                             saved, &size),
              ERROR_SUCCESS);
    auto before = platform::user_data_dir();
    ASSERT_TRUE(before) << before.error().message;

    const std::filesystem::path moved = before->parent_path() / L"Nguyễn Thị Ánh 日本 🙂";
    auto set = [&](const wchar_t* value) {
        return ::RegSetKeyValueW(HKEY_CURRENT_USER, shell_folders, L"AppData", REG_EXPAND_SZ, value,
                                 static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    };
    ASSERT_EQ(set(moved.c_str()), ERROR_SUCCESS);
    struct Restore {
        std::function<void()> undo;
        ~Restore() { undo(); }
    } restore{[&] { set(saved); }};

    auto folder = platform::user_data_dir();
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(folder->native(), moved.native());
    EXPECT_EQ(platform::path_to_utf8(*folder),
              platform::path_to_utf8(before->parent_path()) + "\\Nguyễn Thị Ánh 日本 🙂");
    // Created on the way, since the callers keep their files below it.
    EXPECT_TRUE(std::filesystem::is_directory(moved));

    const auto record = *folder / L"com.kestrovane.connect" / L"last-start.txt";
    ASSERT_TRUE(platform::create_directories(record.parent_path()));
    ASSERT_TRUE(platform::replace_file(record, "app"));
    auto back = platform::read_file(record);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, "app");
    std::error_code ignored;
    std::filesystem::remove_all(moved, ignored);
}

}  // namespace
