#include "shell/win32/message_window.hpp"

#include <atomic>
#include <map>

#include "platform/windows/system_error.hpp"
#include "platform/windows/wide.hpp"

namespace shell::detail {
namespace {

std::atomic<HWND> hidden{nullptr};
// Handlers by message, in the order they were added. Main thread only.
std::multimap<UINT, MessageHandler>& handlers() {
    static std::multimap<UINT, MessageHandler> table;
    return table;
}

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == run_posted_work_message) {
        run_posted_work();
        return 0;
    }
    auto [first, last] = handlers().equal_range(message);
    for (auto it = first; it != last; ++it)
        if (auto answer = it->second(wparam, lparam)) return *answer;
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

std::wstring message_window_class(std::string_view app_id) {
    // The identifier is reverse-DNS text of our own configuration; a class name holds up
    // to 256 characters, far more than any identifier of ours.
    auto wide = platform::windows::to_wide(app_id);
    return L"ZelShellHidden:" + (wide ? *wide : std::wstring(L"?"));
}

Result<void> create_message_window(std::string_view app_id) {
    if (hidden.load()) return {};
    auto title = platform::windows::to_wide(app_id);
    if (!title) return fail("the application identifier is not text: " + title.error().message);
    const std::wstring class_name = message_window_class(app_id);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = procedure;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = class_name.c_str();
    if (!::RegisterClassExW(&type) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return platform::windows::last_error("cannot register the hidden window's class");
    // WS_POPUP and never shown: not in the taskbar, not on screen, but a top-level window,
    // which broadcasts reach.
    HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, class_name.c_str(), title->c_str(), WS_POPUP, 0, 0, 0, 0,
                                    nullptr, nullptr, type.hInstance, nullptr);
    if (!window) return platform::windows::last_error("cannot create the hidden window");
    hidden = window;
    // Work posted before the window existed is waiting in the queue.
    ::PostMessageW(window, run_posted_work_message, 0, 0);
    return {};
}

HWND message_window() { return hidden.load(); }

void on_message(UINT message, MessageHandler handler) { handlers().emplace(message, std::move(handler)); }

}  // namespace shell::detail
