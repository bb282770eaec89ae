/*
 * Decides from the text that comes with a download whether it is to be saved, what the file may be
 * called and which address it came from. The functions share no state and can be called in any
 * order. The name is built in stages whose order matters: unwanted characters go first, so that
 * trimming sees the final text, and the length is cut last.
 */
#include "shell/download.hpp"

#include <algorithm>

#include "shell/utf8.hpp"

namespace shell {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Folds only ASCII letters, so the result does not depend on the locale; texts of different
// lengths are unequal.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Length in bytes of the UTF-8 character starting with `lead`; 0 for a byte that
// cannot start one.
std::size_t utf8_length(unsigned char lead) {
    return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
}

// Cuts `text` (well-formed UTF-8) to at most `limit` bytes without splitting a character.
std::string cut(std::string_view text, std::size_t limit) {
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t next = end + utf8_length(static_cast<unsigned char>(text[end]));
        if (next > limit) break;
        end = next;
    }
    return std::string(text.substr(0, end));
}

}  // namespace

bool is_attachment(std::string_view content_disposition) {
    // Without a semicolon find gives npos and substr takes the whole text; "Attachment;
    // filename=x" leaves "Attachment".
    auto type = trim(content_disposition.substr(0, content_disposition.find(';')));
    return equals_ignoring_case(type, "attachment");
}

std::string download_file_name(std::string_view suggested) {
    std::string name;
    for (std::size_t i = 0; i < suggested.size();) {
        auto lead = static_cast<unsigned char>(suggested[i]);
        std::size_t length = utf8_length(lead);
        // A byte that cannot start a character still gives a view of one byte, so that i moves on
        // and the loop ends.
        std::string_view character = suggested.substr(i, length ? length : 1);
        i += character.size();
        if (length == 0 || character.size() != length || !is_utf8(character)) continue;
        if (lead < 0x20 || lead == 0x7F) continue;
        // C1 controls (U+0080 to U+009F) are control characters too.
        if (lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0) continue;
        if (character == "/" || character == "\\")
            name += '_';
        else
            name += character;
    }
    // Slashes are already underscores here, so "../a" has become ".._a" and is trimmed to "_a".
    std::string_view kept = name;
    while (!kept.empty() && (kept.front() == '.' || is_space(kept.front()))) kept.remove_prefix(1);
    while (!kept.empty() && (kept.back() == '.' || is_space(kept.back()))) kept.remove_suffix(1);
    if (kept.size() > max_download_name) {
        // Keep a short extension, so the file still opens with the right program.
        auto dot = kept.rfind('.');
        // The count includes the dot, so at most 15 bytes may follow it; a longer ending is cut as
        // part of the stem.
        std::string_view extension = dot != std::string_view::npos && kept.size() - dot <= 16 ? kept.substr(dot) : "";
        std::string stem = cut(kept.substr(0, kept.size() - extension.size()), max_download_name - extension.size());
        while (!stem.empty() && (stem.back() == '.' || is_space(stem.back()))) stem.pop_back();
        return stem.empty() ? "download" + std::string(extension) : stem + std::string(extension);
    }
    return kept.empty() ? "download" : std::string(kept);
}

std::string download_source(std::string_view url) {
    constexpr std::string_view blob = "blob:";
    // A bare "blob:" is returned unchanged, since nothing would follow the prefix.
    if (url.size() > blob.size() && equals_ignoring_case(url.substr(0, blob.size()), blob))
        return std::string(url.substr(blob.size()));
    return std::string(url);
}

}  // namespace shell
