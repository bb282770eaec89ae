#include "app/command_line.hpp"

#include "app/config.hpp"

namespace zel {
namespace {

std::string version_text() {
    return std::string(config::product_name) + " " + std::string(config::version) + "\n";
}

std::string help_text() {
    const std::string program(config::package_name);
    return "Cách dùng: " + program + " [--an] [LIÊN-KẾT]\n"
           "       " + program + " --help | --version\n"
           "\n"
           "Mở " + std::string(config::product_name) + ".\n"
           "\n"
           "  --an        mở mà không hiện cửa sổ (như khi tự mở lúc đăng nhập)\n"
           "  LIÊN-KẾT    một liên kết zel: — zel://app/…, zel://site/… hoặc zel://oauth/… —\n"
           "              mở trang tương ứng trong app\n"
           "  --help      in hướng dẫn này rồi thoát\n"
           "  --version   in phiên bản rồi thoát\n";
}

}  // namespace

std::optional<std::string> command_line_answer(std::span<const std::string_view> args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--version") return version_text();
        if (args[i] == "--help") return help_text();
    }
    return std::nullopt;
}

}  // namespace zel
