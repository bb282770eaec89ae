// Asks the WebView2 loader, through the SDK's header and import library, which runtime the
// machine has: the same question the application asks before it makes its window, so this
// shows that the restored SDK compiles and links with mingw-w64 and that the loader answers
// where no runtime is installed (under wine there is none). Prints one line:
//   "WebView2 runtime <version>", "no WebView2 runtime", or "WebView2 loader failed 0x…"
// and ends with 0 for the first two, 1 for the last.
#include <windows.h>

#include <WebView2.h>

#include <cstdio>

int main() {
    LPWSTR version = nullptr;
    const HRESULT result = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
    // The loader's documented answer when it finds no runtime.
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || (SUCCEEDED(result) && version == nullptr)) {
        std::puts("no WebView2 runtime");
        return 0;
    }
    if (FAILED(result)) {
        std::printf("WebView2 loader failed 0x%08lx\n", static_cast<unsigned long>(result));
        return 1;
    }
    std::printf("WebView2 runtime %ls\n", version);
    CoTaskMemFree(version);
    return 0;
}
