/*
 * String decisions about a download: whether it is to be saved, what name to propose and which
 * address its origin is judged by. The functions share no state and touch no files. Name cleaning
 * depends on its order: unwanted characters go first, then the ends are trimmed, then the length
 * is limited, since dropping a character can expose a dot or space at an end.
 */
#include "shell/facilities/download.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace shell {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Cuts `text` (well-formed UTF-8) to at most `limit` bytes without splitting a character.
std::string cut(std::string_view text, std::size_t limit) {
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t next = end + base::decode_utf8(text.substr(end)).length;
        // With a limit of 4 and two three-byte characters, end stays at 3, because the second
        // would reach 6.
        if (next > limit) break;
        end = next;
    }
    return std::string(text.substr(0, end));
}

}  // namespace

bool is_attachment(std::string_view content_disposition) {
    auto type = trim(content_disposition.substr(0, content_disposition.find(';')));
    return base::ascii::equals_ignoring_case(type, "attachment");
}

std::string download_file_name(std::string_view suggested) {
    std::string name;
    for (std::size_t i = 0; i < suggested.size();) {
        auto step = base::decode_utf8(suggested.substr(i));
        std::string_view character = suggested.substr(i, step.length);
        // Advancing before the checks keeps the loop moving past characters that are dropped.
        i += step.length;
        if (!step.valid) continue;
        // C0 and C1 controls and DEL.
        if (step.code < 0x20 || (step.code >= 0x7F && step.code < 0xA0)) continue;
        if (character == "/" || character == "\\")
            name += '_';
        else
            name += character;
    }
    std::string_view kept = name;
    while (!kept.empty() && (kept.front() == '.' || is_space(kept.front()))) kept.remove_prefix(1);
    while (!kept.empty() && (kept.back() == '.' || is_space(kept.back()))) kept.remove_suffix(1);
    if (kept.size() > max_download_name) {
        // Keep a short extension, so the file still opens with the right program.
        auto dot = kept.rfind('.');
        std::string_view extension = dot != std::string_view::npos && kept.size() - dot <= 16 ? kept.substr(dot) : "";
        // The extension's bytes come out of the limit: 250 letters and ".pdf" become 196 letters
        // and ".pdf", 200 bytes. The cut may leave a dot or space last, hence another trim.
        std::string stem = cut(kept.substr(0, kept.size() - extension.size()), max_download_name - extension.size());
        while (!stem.empty() && (stem.back() == '.' || is_space(stem.back()))) stem.pop_back();
        return stem.empty() ? "download" + std::string(extension) : stem + std::string(extension);
    }
    return kept.empty() ? "download" : std::string(kept);
}

std::string download_source(std::string_view url) {
    constexpr std::string_view blob = "blob:";
    // A bare "blob:" names nothing further and comes back unchanged.
    if (url.size() > blob.size() && base::ascii::equals_ignoring_case(url.substr(0, blob.size()), blob))
        return std::string(url.substr(blob.size()));
    return std::string(url);
}

}  // namespace shell
