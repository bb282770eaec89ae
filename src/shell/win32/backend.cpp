// The Win32 application backend: COM on the main thread, the hidden window, the message
// loop, and the check for the WebView2 runtime before the first web view.
#include "platform/windows/win32.hpp"  // first: the system headers below need its settings

#include <objbase.h>
#include <commctrl.h>

#include <cstdio>

#include "platform/windows/system_error.hpp"
#include "platform/windows/wide.hpp"
#include "shell/app_core.hpp"
#include "shell/win32/message_window.hpp"
#include "shell/win32/web_window.hpp"
#include "shell/win32/webview2_runtime.hpp"

namespace shell::detail {
namespace {

// A failure nobody would otherwise see: a program linked for the windows subsystem has no
// console, so what it writes to standard error goes nowhere when it is started from the
// Start menu. The text is also returned, and so written there, for a start from a console.
void show_fatal(const std::string& title, const std::string& text) {
    auto wide_title = platform::windows::to_wide(title);
    auto wide_text = platform::windows::to_wide(text);
    if (!wide_title || !wide_text) return;
    ::MessageBoxW(nullptr, wide_text->c_str(), wide_title->c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

class Win32Backend final : public Backend {
public:
    ~Win32Backend() override {
        if (com_) ::CoUninitialize();
    }

    Result<void> start(const std::shared_ptr<AppCore>& shared) override {
        AppCore& core = *shared;
        // The web view, the save chooser and the shell's folder calls are COM objects of
        // the single-threaded kind, all on the main thread.
        const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        if (FAILED(com)) return platform::windows::failure("cannot start COM on the main thread", com);
        com_ = true;
        INITCOMMONCONTROLSEX controls{.dwSize = sizeof(INITCOMMONCONTROLSEX), .dwICC = ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&controls);
        ZEL_TRY(create_message_window(core.options.id));
        // The desktop's requests to end (the session ending, a close sent to the hidden
        // window) end the loop like any other exit request, with exit code 0.
        AppCore* raw = &core;
        auto end = [raw](WPARAM, LPARAM) -> std::optional<LRESULT> {
            raw->exit_code = 0;
            raw->backend->quit();
            return 0;
        };
        on_message(WM_CLOSE, end);
        on_message(WM_ENDSESSION, [end](WPARAM ending, LPARAM lparam) -> std::optional<LRESULT> {
            if (ending) return end(ending, lparam);
            return 0;
        });
        on_message(quit_message, [](WPARAM, LPARAM) -> std::optional<LRESULT> {
            ::PostQuitMessage(0);
            return 0;
        });
        return {};
    }

    Result<void> open(const std::shared_ptr<AppCore>& shared) override {
        AppCore& core = *shared;
        // Without a runtime no window can be made, and the person could not tell why from
        // a program that just ends: they are told, and the build of the application fails.
        auto runtime = webview2_runtime_version();
        if (!runtime) {
            show_fatal(core.options.name, "không chạy được " + core.options.name + ": " + runtime.error().message);
            return base::failure_of(runtime);
        }
        if (!*runtime) {
            std::string text = missing_runtime_text(core.options.name);
            show_fatal(core.options.name, text);
            return fail("no WebView2 runtime is installed");
        }
        return {};
    }

    Result<std::unique_ptr<Window>> create_window(AppCore& core, WindowOptions options) override {
        return create_web_window(core, std::move(options));
    }

    int run(AppCore& core) override {
        // An exit asked for before the loop (while the application was built) ends it at
        // once.
        if (!core.exit_requested) {
            MSG message;
            while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
        return core.exit_code.load();
    }

    void quit() override {
        // From any thread: the loop ends on the main thread, where PostQuitMessage must be
        // called.
        if (HWND window = message_window()) ::PostMessageW(window, quit_message, 0, 0);
    }

private:
    bool com_ = false;
};

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<Win32Backend>(); }

}  // namespace shell::detail
