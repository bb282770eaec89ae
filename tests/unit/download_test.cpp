#include <gtest/gtest.h>

#include <string>

#include "shell/facilities/download.hpp"

namespace {

TEST(Download, AttachmentIsTheDispositionTypeInAnyCase) {
    const struct {
        const char* value;
        bool attachment;
    } cases[] = {
        {"attachment", true},
        {"attachment; filename=\"a.txt\"", true},
        {"  ATTACHMENT ;filename=a", true},
        {"inline", false},
        {"inline; filename=\"attachment\"", false},
        {"attachments", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::is_attachment(c.value), c.attachment) << c.value;
}

TEST(Download, ProposedNameHasNoFolderNoHiddenDotAndNoControlCharacters) {
    const std::string long_stem(300, 'a');
    const struct {
        std::string suggested;
        std::string proposed;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"Báo cáo tháng 5.xlsx", "Báo cáo tháng 5.xlsx"},
        {"../../.bashrc", "_.._.bashrc"},
        {"/etc/passwd", "_etc_passwd"},
        {"..\\evil.desktop", "_evil.desktop"},
        {".bashrc", "bashrc"},
        {" . .profile", "profile"},
        {"a\nb\tc\x7f" "d", "abcd"},
        {"name\xc2\x85.txt", "name.txt"},              // a C1 control character
        {"bad\xff\xfe" "bytes.txt", "badbytes.txt"},    // not UTF-8
        {"trailing. . ", "trailing"},
        {"", "download"},
        {"..", "download"},
        {"/", "_"},
        {"\x01\x02", "download"},
        {long_stem + ".odt", std::string(shell::max_download_name - 4, 'a') + ".odt"},
        {long_stem, std::string(shell::max_download_name, 'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::download_file_name(c.suggested), c.proposed) << c.suggested;

    // A cut never splits a character.
    std::string vietnamese;
    for (int i = 0; i < 150; ++i) vietnamese += "ệ";  // three bytes each
    auto cut = shell::download_file_name(vietnamese + ".txt");
    EXPECT_LE(cut.size(), shell::max_download_name);
    EXPECT_EQ(cut, std::string(vietnamese, 0, (shell::max_download_name - 4) / 3 * 3) + ".txt");
}

TEST(Download, SourceOfABlobIsTheOriginThatMadeIt) {
    EXPECT_EQ(shell::download_source("blob:https://app.zel.test/5f3c"), "https://app.zel.test/5f3c");
    EXPECT_EQ(shell::download_source("BLOB:https://other.zel.test/1"), "https://other.zel.test/1");
    EXPECT_EQ(shell::download_source("https://app.zel.test/export"), "https://app.zel.test/export");
    EXPECT_EQ(shell::download_source("data:text/plain,hi"), "data:text/plain,hi");
}

}  // namespace
