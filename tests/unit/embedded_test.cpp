#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "app/marker_script.hpp"
#include "shell/embedded.hpp"

std::span<const shell::EmbeddedFile> zel_builtin_pages();

namespace {

std::uint32_t be32(const std::string& s, std::size_t at) {
    return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint32_t(std::uint8_t(s[at + 3]));
}

TEST(BuiltinPages, StartPageCarriesItsTextsAndTheSiteOrigin) {
    auto page = shell::load_page(zel_builtin_pages(), "/index.html");
    ASSERT_TRUE(page.has_value()) << page.error().message;
    EXPECT_EQ(page->mime_type, "text/html");
    for (const char* text : {
             "<html lang=\"vi\">", "<title>ZEL Connect</title>", "alt=\"ZEL\"", "Đang mở", "Chưa có kết nối mạng",
             "ZEL Connect cần mạng để tải dự án, tin tức và công việc. Kiểm tra Wi-Fi hoặc dữ liệu di động rồi thử lại.",
             "Thử lại", "https://zel.test/", "12000", "no-cors", "no-store", "online",
         })
        EXPECT_NE(page->body.find(text), std::string::npos) << text;
    EXPECT_EQ(page->body.find("@SITE_ORIGIN@"), std::string::npos);
}

TEST(BuiltinPages, LogoIsA240PixelRgbaPng) {
    auto icon = shell::load_page(zel_builtin_pages(), "/icon.png");
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->mime_type, "image/png");
    ASSERT_GT(icon->body.size(), 33u);
    EXPECT_EQ(icon->body.substr(1, 3), "PNG");
    EXPECT_EQ(icon->body.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(icon->body, 16), 240u);
    EXPECT_EQ(be32(icon->body, 20), 240u);
    EXPECT_EQ(icon->body[25], 6) << "colour type 6 is RGBA";
}

TEST(BuiltinPages, UnknownPathsAreNotServed) {
    for (const char* path : {"/", "/index.htm", "/../index.html", "index.html", "/icon.png/"})
        EXPECT_FALSE(shell::load_page(zel_builtin_pages(), path).has_value()) << path;
}

TEST(MarkerScript, IsTheFixedTextForThePlatform) {
    EXPECT_EQ(zel::marker_script("windows", "0.3.4"),
              "(function () {\n"
              "  if (window.__ZEL_APP__) return;\n"
              "  var p = 'windows', desk = p === 'macos' || p === 'windows' || p === 'linux';\n"
              "  window.__ZEL_APP__ = { version: '0.3.4', platform: p, desktop: desk, mobile: !desk };\n"
              "  function mark() {\n"
              "    var c = document.documentElement.classList;\n"
              "    c.add('is-app', 'is-' + p, desk ? 'is-desktop' : 'is-mobile');\n"
              "  }\n"
              "  if (document.documentElement) mark(); else document.addEventListener('DOMContentLoaded', mark);\n"
              "})();");
}

}  // namespace
