#include "platform/windows/command_line.hpp"

namespace platform::windows {

std::wstring quote_argument(std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(argument);
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each one is doubled, and the quote
        // itself escaped.
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Before the closing quote, too.
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::wstring command_line(const std::filesystem::path& program, const std::vector<std::wstring>& arguments) {
    std::wstring out = L"\"" + program.native() + L"\"";
    for (const auto& argument : arguments) out += L" " + quote_argument(argument);
    return out;
}

}  // namespace platform::windows
