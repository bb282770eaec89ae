/*
 * Turns version texts into numbers and pre-release identifiers, and ranks two of them. Parsing
 * cuts from the right, build metadata first and then the pre-release, until only the dotted
 * numbers remain; one bad piece refuses the whole text. The ordering relies on parsing having
 * refused numeric identifiers with leading zeros, because it ranks those by their length.
 */
#include "update/version.hpp"

#include <charconv>

namespace zel {
namespace {

bool is_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_identifier(std::string_view text) {
    return !text.empty() &&
           text.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") ==
               std::string_view::npos;
}

// A numeric part: digits without a leading zero (except "0" itself) that fit 64 bits.
std::optional<std::uint64_t> number(std::string_view text) {
    if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value past 64 bits is reported as an error here, so it is refused and does not wrap
    // around.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits at every '.', keeping empty pieces so that the caller can refuse them.
std::vector<std::string_view> split_dots(std::string_view text) {
    // The pieces are views into the caller's text. An empty text gives one empty piece, which is
    // how "1.2.3-" and "1.2.3+" come to be refused.
    std::vector<std::string_view> parts;
    for (;;) {
        auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
    bool a_numeric = is_digits(a), b_numeric = is_digits(b);
    if (a_numeric && b_numeric) {
        // Both were checked to hold no leading zeros, so the longer one is the larger.
        if (auto by_length = a.size() <=> b.size(); by_length != 0) return by_length;
        // At equal length, text order is numeric order, so identifiers too long for 64 bits still
        // compare correctly: "9" is below "10" by length, "19" below "20" here.
        return a.compare(b) <=> 0;
    }
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    // Alphanumeric identifiers compare in ASCII order.
    return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A release takes precedence over every pre-release of the same numbers.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i)
        if (auto c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c;
    // With all shared identifiers equal, the count decides: "1.0.0-rc" is below "1.0.0-rc.1".
    return a.pre_release.size() <=> b.pre_release.size();
}

std::optional<Version> parse_version(std::string_view text) {
    // The build part goes first because it may itself hold a '-': in "1.2.3+a-b" that dash starts
    // no pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto part : split_dots(text.substr(plus + 1)))
            if (!is_identifier(part)) return std::nullopt;
        text = text.substr(0, plus);
    }
    Version version;
    // Only the first dash separates; "1.0.0-x-y" has the single identifier "x-y".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto part : split_dots(text.substr(dash + 1))) {
            if (!is_identifier(part)) return std::nullopt;
            if (is_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
            version.pre_release.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    auto core = split_dots(text);
    if (core.size() != 3) return std::nullopt;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

bool is_newer(std::string_view offered, std::string_view running) {
    auto a = parse_version(offered), b = parse_version(running);
    // An unreadable text on either side gives false, as do versions differing only in build
    // metadata.
    return a && b && *a > *b;
}

}  // namespace zel
