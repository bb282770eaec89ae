#include "app/command_line.hpp"

#include "app/config.hpp"
#include "platform/os_info.hpp"

namespace zel {
namespace {

std::string version_text() {
    return std::string(config::product_name) + " " + std::string(config::version) + "\n";
}

std::string help_text(MessageLanguage language) {
    const std::string program(config::package_name);
    const std::string product(config::product_name);
    if (language == MessageLanguage::vietnamese)
        return "Cách dùng: " + program + " [--an] [LIÊN-KẾT]\n"
               "       " + program + " -h | --help | --version\n"
               "\n"
               "Mở " + product + ".\n"
               "\n"
               "  --an         mở mà không hiện cửa sổ (như khi tự mở lúc đăng nhập)\n"
               "  LIÊN-KẾT     một liên kết zel: — zel://app/…, zel://site/… hoặc zel://oauth/… —\n"
               "               mở trang tương ứng trong app\n"
               "  -h, --help   in hướng dẫn này rồi thoát\n"
               "  --version    in phiên bản rồi thoát\n";
    return "Usage: " + program + " [--an] [LINK]\n"
           "       " + program + " -h | --help | --version\n"
           "\n"
           "Opens " + product + ".\n"
           "\n"
           "  --an         start without showing the window (as launch at login does)\n"
           "  LINK         a zel: link — zel://app/…, zel://site/… or zel://oauth/… —\n"
           "               opens the page it names in the app\n"
           "  -h, --help   print this help and exit\n"
           "  --version    print the version and exit\n";
}

std::string unknown_option_text(std::string_view option, MessageLanguage language) {
    const std::string program(config::package_name);
    if (language == MessageLanguage::vietnamese)
        return program + ": không có tùy chọn '" + std::string(option) + "'\n"
               "Xem '" + program + " --help'.\n";
    return program + ": unknown option '" + std::string(option) + "'\n"
           "Try '" + program + " --help'.\n";
}

}  // namespace

MessageLanguage message_language() {
    auto tag = platform::user_locale_tag();
    // The hyphen keeps the match to the whole language tag: "vi" and "vi-VN" match, "vie" does
    // not. A missing tag falls through to English.
    if (tag && (*tag == "vi" || tag->starts_with("vi-"))) return MessageLanguage::vietnamese;
    return MessageLanguage::english;
}

std::optional<CommandLineAnswer> command_line_answer(std::span<const std::string_view> args, MessageLanguage language) {
    // Starts at 1 because args[0] is the program path; an empty span skips the loop and gives no
    // answer.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--version") return CommandLineAnswer{version_text(), 0};
        if (arg == "--help" || arg == "-h") return CommandLineAnswer{help_text(language), 0};
        // Must come before the '-' test, which would report it as unknown. It settles nothing, so
        // the scan goes on: "--an --version" prints the version, while "--bad --version" stops at
        // "--bad" with exit code 2.
        if (arg == "--an") continue;
        // A lone "-" counts as an option too; an empty argument does not.
        if (arg.starts_with('-')) return CommandLineAnswer{unknown_option_text(arg, language), usage_exit_code};
    }
    return std::nullopt;
}

}  // namespace zel
