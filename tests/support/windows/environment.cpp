// The environment through the C runtime's wide calls: `_wputenv_s` changes the runtime's
// copies (the one `std::getenv` reads included) and the process's own block, which child
// processes and the system's calls see.
#include "support/environment.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace test_support {
namespace {

[[noreturn]] void give_up(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0);
    if (size <= 0) give_up("not UTF-8: " + text);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), result.data(),
                          size);
    return result;
}

std::string narrow(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) give_up("an environment value that is not UTF-16");
    std::string result(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, result.data(), size, nullptr, nullptr);
    result.pop_back();  // the terminating NUL
    return result;
}

}  // namespace

std::optional<std::string> environment_variable(const std::string& name) {
    if (const wchar_t* value = ::_wgetenv(wide(name).c_str())) return narrow(value);
    return std::nullopt;
}

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
    // Windows has no empty variables: an empty value removes the variable, so the tests
    // cannot ask for one.
    if (value && value->empty()) give_up("an empty value for " + name + " would remove it on Windows");
    if (::_wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"") != 0)
        give_up("cannot change the environment variable " + name);
}

}  // namespace test_support
