#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.hpp"
#include "platform/utf8_path.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win32.hpp"
#include "scratch.hpp"

#include <aclapi.h>
#include <sddl.h>

namespace {

using Files = zel_test::Scratch;

std::size_t entries_in(const std::filesystem::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST_F(Files, ReplaceWritesNonAsciiNamesAndLeavesNothingBehind) {
    const auto nested = folder() / L"Thư mục" / L"thư mục con";
    auto made = platform::create_directories(nested);
    ASSERT_TRUE(made) << made.error().message;
    ASSERT_TRUE(platform::create_directories(nested));  // already there: fine
    const auto file = nested / L"tệp ghi ✓.txt";
    ASSERT_TRUE(platform::replace_file(file, "site"));
    ASSERT_TRUE(platform::replace_file(file, std::string("app\0\r\n", 6)));
    auto back = platform::read_file(file);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, std::string("app\0\r\n", 6));  // bytes as written: no text mode
    auto prefix = platform::read_file_prefix(file, 2);
    ASSERT_TRUE(prefix);
    EXPECT_EQ(*prefix, "ap");
    // The new content took the name; no temporary file is left beside it.
    EXPECT_EQ(entries_in(nested), 1u);
    EXPECT_TRUE(std::filesystem::exists(nested / L"tệp ghi ✓.txt"));
}

// A file that must be new: made empty under a non-ASCII name, refused when the name is
// taken, whose content then stays.
TEST_F(Files, NewFileIsMadeOnceOnly) {
    const auto file = folder() / L"bản cài ✓.exe";
    auto made = platform::create_new_file(file);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    ASSERT_TRUE(platform::replace_file(file, "kept"));
    auto again = platform::create_new_file(file);
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().message.find(platform::path_to_utf8(file)), std::string::npos) << again.error().message;
    EXPECT_EQ(platform::read_file(file).value_or(""), "kept");
}

// A file held open by a reader cannot always take a new content under its name (the
// move fails while the reader holds it). The failure is reported with the system's text,
// the old content stays whole under the name, and the new file does not linger beside it.
TEST_F(Files, ReplaceThatCannotMoveKeepsTheOldContentAndNoLeftover) {
    const auto file = folder() / L"đang đọc.txt";
    ASSERT_TRUE(platform::replace_file(file, "old"));
    HANDLE reader = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    auto replaced = platform::replace_file(file, "new");
    ::CloseHandle(reader);
    if (replaced) GTEST_SKIP() << "this system moves a file over one that is open";
    EXPECT_NE(replaced.error().message.find("cannot rename"), std::string::npos) << replaced.error().message;
    EXPECT_EQ(platform::read_file(file).value_or(""), "old");
    EXPECT_EQ(entries_in(folder()), 1u);
}

TEST_F(Files, FailuresNameThePathInUtf8WithTheSystemsText) {
    const auto missing = folder() / L"không có.txt";
    auto read = platform::read_file(missing);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message.find("không có.txt"), std::string::npos) << read.error().message;
    EXPECT_NE(read.error().message.find(platform::windows::system_text(ERROR_FILE_NOT_FOUND)), std::string::npos)
        << read.error().message;
    // A file where a folder should be.
    ASSERT_TRUE(platform::replace_file(folder() / L"tệp", "x"));
    EXPECT_FALSE(platform::create_directories(folder() / L"tệp" / L"con"));
    EXPECT_FALSE(platform::replace_file(folder() / L"thiếu" / L"a.txt", "x"));
}

TEST_F(Files, OverwriteRefusesWhatCouldRedirectTheWrite) {
    const auto chosen = folder() / L"đã chọn.json";
    ASSERT_TRUE(platform::overwrite_file(chosen, "1"));  // created when missing
    ASSERT_TRUE(platform::overwrite_file(chosen, "22"));
    EXPECT_EQ(platform::read_file(chosen).value_or(""), "22");

    ASSERT_TRUE(::CreateHardLinkW((folder() / L"tên khác.json").c_str(), chosen.c_str(), nullptr));
    const auto folder_there = folder() / L"thư mục";
    std::filesystem::create_directory(folder_there);
    struct {
        std::filesystem::path path;
        const char* says;
    } refused[] = {
        {chosen, "other hard links"},
        {folder_there, "not a regular file"},
        {folder() / L"NUL", ""},  // a device, or a name the system will not examine
        {std::filesystem::path(L"tương đối.json"), "not an absolute file path"},
        {folder() / L".." / L"y.json", "\"..\""},
    };
    for (const auto& c : refused) {
        auto written = platform::overwrite_file(c.path, "x");
        ASSERT_FALSE(written) << platform::path_to_utf8(c.path);
        EXPECT_NE(written.error().message.find(c.says), std::string::npos) << written.error().message;
    }
    EXPECT_EQ(platform::read_file(chosen).value_or(""), "22");
}

// The access list in the SDDL form, or "" when it cannot be read.
std::wstring access_list_of(const std::filesystem::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                nullptr, &descriptor) != ERROR_SUCCESS)
        return L"";
    wchar_t* text = nullptr;
    std::wstring out;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                               &text, nullptr)) {
        out = text;
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return out;
}

// A file the person chose keeps who may read and change it when its content is replaced.
TEST_F(Files, OverwriteKeepsTheFilesPermissions) {
    const auto chosen = folder() / L"quyền.txt";
    ASSERT_TRUE(platform::overwrite_file(chosen, "1"));
    ASSERT_TRUE(platform::overwrite_file(folder() / L"mới.txt", "1"));
    const std::wstring fresh = access_list_of(folder() / L"mới.txt");
    // This user alone: not what the folder hands down to a new file.
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                                       &wanted, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted));
    const DWORD set = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(chosen.c_str()), SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                              nullptr, dacl, nullptr);
    ::LocalFree(wanted);
    ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
    const std::wstring before = access_list_of(chosen);
    if (before.empty() || before == fresh)
        GTEST_SKIP() << "this file system did not take the access list: " << platform::path_to_utf8(before);

    auto written = platform::overwrite_file(chosen, "22");
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(platform::read_file(chosen).value_or(""), "22");
    EXPECT_EQ(access_list_of(chosen), before);
    EXPECT_NE(access_list_of(chosen), fresh);
}

TEST_F(Files, OverwriteRefusesSymbolicLinks) {
    const auto real_folder = folder() / L"thật";
    const auto target = real_folder / L"đích.txt";
    ASSERT_TRUE(platform::create_directories(real_folder));
    ASSERT_TRUE(platform::replace_file(target, "keep"));
    const auto file_link = folder() / L"liên kết.txt";
    const auto folder_link = folder() / L"thư mục liên kết";
    ::CreateSymbolicLinkW(file_link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    ::CreateSymbolicLinkW(folder_link.c_str(), real_folder.c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // Wine answers success and makes nothing; Windows needs developer mode or a right.
    if (::GetFileAttributesW(file_link.c_str()) == INVALID_FILE_ATTRIBUTES ||
        ::GetFileAttributesW(folder_link.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "this system made no symbolic links for the test";
    auto through_file = platform::overwrite_file(file_link, "x");
    ASSERT_FALSE(through_file);
    EXPECT_NE(through_file.error().message.find("symbolic link"), std::string::npos) << through_file.error().message;
    auto through_folder = platform::overwrite_file(folder_link / L"đích.txt", "x");
    ASSERT_FALSE(through_folder);
    EXPECT_NE(through_folder.error().message.find("symbolic link"), std::string::npos) << through_folder.error().message;
    EXPECT_EQ(platform::read_file(target).value_or(""), "keep");
}

TEST_F(Files, PrivateFoldersAndWritability) {
    auto made = platform::create_private_folder(folder(), "cập-nhật-");
    ASSERT_TRUE(made) << made.error().message;
    const std::wstring name = made->filename().native();
    ASSERT_EQ(name.size(), std::wstring(L"cập-nhật-").size() + 6);
    EXPECT_EQ(name.substr(0, 9), L"cập-nhật-");
    EXPECT_TRUE(std::filesystem::is_directory(*made));
    EXPECT_TRUE(platform::folder_is_writable(*made));
    ASSERT_TRUE(platform::replace_file(*made / L"a", "b"));
    auto second = platform::create_private_folder(folder(), "cập-nhật-");
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *made);
    // The probe leaves nothing behind.
    EXPECT_EQ(entries_in(*made), 1u);
    EXPECT_FALSE(platform::folder_is_writable(folder() / L"không có"));
    EXPECT_FALSE(platform::folder_is_writable(*made / L"a"));
    EXPECT_FALSE(platform::create_private_folder(folder() / L"không có", "x"));
}

TEST_F(Files, RenameReplacesTheTargetUnlessItIsHeldOpen) {
    const auto from = folder() / L"bản mới.vbs";
    const auto to = folder() / L"ZEL Helper.vbs.da-chuyen";
    ASSERT_TRUE(platform::replace_file(from, "new"));
    ASSERT_TRUE(platform::replace_file(to, "old"));
    auto renamed = platform::rename_file(from, to);
    ASSERT_TRUE(renamed) << renamed.error().message;
    EXPECT_EQ(platform::read_file(to).value_or(""), "new");
    EXPECT_FALSE(std::filesystem::exists(from));

    ASSERT_TRUE(platform::replace_file(from, "newer"));
    HANDLE holder = ::CreateFileW(to.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    auto refused = platform::rename_file(from, to);
    ::CloseHandle(holder);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("ZEL Helper.vbs.da-chuyen"), std::string::npos) << refused.error().message;
    EXPECT_EQ(platform::read_file(to).value_or(""), "new");
    EXPECT_FALSE(platform::rename_file(folder() / L"không có", to));
}

TEST(FilesWithoutAFolder, ExchangeIsNotOffered) {
    auto exchanged = platform::exchange_paths(L"C:\\a", L"C:\\b");
    ASSERT_FALSE(exchanged);
}

}  // namespace
