#include "helper/pair_key.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "helper/path_rules.hpp"
#include "platform/files.hpp"
#include "platform/utf8_path.hpp"
#include "shell/bridge/json.hpp"

namespace zel {
namespace {

// The code points with Unicode's White_Space property; zero-width ones such as U+200B and U+FEFF
// are not among them.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path) {
    auto text = platform::read_file(path);
    if (!text) return std::nullopt;
    auto value = shell::parse_json(*text);
    if (!value) return std::nullopt;
    return std::move(*value);
}

}  // namespace

std::optional<std::string> process_environment_variable(std::string_view name) {
    // The view need not end in a null byte, which getenv requires, hence the temporary string. The
    // value is copied because a later change to the environment may invalidate the pointer.
    if (const char* value = std::getenv(std::string(name).c_str())) return std::string(value);
    return std::nullopt;
}

std::filesystem::path home_folder(const EnvironmentLookup& env) {
    if (auto home = env("HOME")) return platform::path_from_utf8(*home);
    if (auto profile = env("USERPROFILE")) return platform::path_from_utf8(*profile);
    return {};
}

std::filesystem::path legacy_helper_entry(const EnvironmentLookup& env) {
    return home_folder(env) / ".zel-helper" / "helper" / "index.mjs";
}

std::filesystem::path studio_config_file(const EnvironmentLookup& env) {
    if (auto config = env("ZEL_STUDIO_CONFIG")) return platform::path_from_utf8(*config);
    auto appdata = env("APPDATA");
    std::filesystem::path base = appdata ? platform::path_from_utf8(*appdata) : studio_config_base(env, home_folder(env));
    return base / "ZEL Studio" / "config.json";
}

std::filesystem::path studio_data_dir(const EnvironmentLookup& env) {
    if (auto data = env("ZEL_STUDIO_DATA")) return platform::path_from_utf8(*data);
    if (auto config = read_json_file(studio_config_file(env)); config && config->is_object()) {
        auto member = config->find("dataDir");
        if (member != config->end() && member->is_string()) {
            auto folder = trim_unicode_space(member->get_ref<const std::string&>());
            if (is_absolute_path_text(folder)) return platform::path_from_utf8(folder);
        }
    }
    return home_folder(env) / "ZEL Studio";
}

bool is_pair_key(std::string_view text) {
    return text.size() == 64 && std::ranges::all_of(text, base::ascii::is_hex);
}

std::optional<std::string> read_pair_key(const EnvironmentLookup& env) {
    auto settings = read_json_file(studio_data_dir(env) / "settings.json");
    if (!settings || !settings->is_object()) return std::nullopt;
    auto member = settings->find("pairKey");
    if (member == settings->end() || !member->is_string()) return std::nullopt;
    const auto& key = member->get_ref<const std::string&>();
    // The key is not trimmed first, so 64 digits followed by a line feed are refused.
    if (!is_pair_key(key)) return std::nullopt;
    return key;
}

std::string_view trim_unicode_space(std::string_view text) {
    while (!text.empty()) {
        auto step = base::decode_utf8(text);
        if (!is_white_space(step.code)) break;
        text.remove_prefix(step.length);
    }
    while (!text.empty()) {
        // Steps back over continuation bytes (10xxxxxx) to the start of the last character. For
        // the bytes 61 C2 A0, start goes from 2 to 1, U+00A0 decodes with length 2, and 1 + 2
        // equals the size, so both bytes are removed and "a" remains.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        auto step = base::decode_utf8(text.substr(start));
        if (!step.valid || start + step.length != text.size() || !is_white_space(step.code)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

}  // namespace zel
