/*
 * Asks the WebView2 loader for the installed version and words the Vietnamese message for a
 * machine without one. The functions share no state; an empty optional, unlike a failure, means no
 * runtime.
 */
#include "shell/win32/webview2_runtime.hpp"

#include "platform/windows/system_error.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win32.hpp"

#include <WebView2.h>

namespace shell::detail {

Result<std::optional<std::string>> webview2_runtime_version() {
    LPWSTR version = nullptr;
    const HRESULT result = ::GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
    // The loader's documented answers when no runtime is found: the file-not-found code,
    // or success without a version.
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || (SUCCEEDED(result) && !version))
        return std::optional<std::string>();
    // File-not-found is itself a failing HRESULT, so it must be handled before this test, or a
    // missing runtime would come back as an error.
    if (FAILED(result))
        return platform::windows::failure("the WebView2 loader cannot tell which runtime is installed", result);
    // Non-null here. The loader's buffer is freed before the conversion is checked, so both
    // returns below release it.
    auto text = platform::windows::to_utf8(version);
    ::CoTaskMemFree(version);
    if (!text) return fail("the WebView2 runtime's version is not text: " + text.error().message);
    return std::optional<std::string>(std::move(*text));
}

std::string missing_runtime_text(std::string_view product_name) {
    return "không chạy được " + std::string(product_name) +
           ": máy chưa cài WebView2 Runtime, phần mà cửa sổ của ứng dụng cần để hiển thị. "
           "Hãy cài WebView2 Runtime rồi mở lại " +
           std::string(product_name) + ".";
}

}  // namespace shell::detail
