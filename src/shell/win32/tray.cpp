// The tray on Windows: an icon in the taskbar's notification area (Shell_NotifyIconW) owned
// by the hidden window, which receives its clicks. Explorer forgets every icon when it
// restarts and then broadcasts "TaskbarCreated"; the icon is added again on it.
#include "shell/tray.hpp"

#include "platform/windows/win32.hpp"  // first: the system headers below need its settings

#include <shellapi.h>

#include <memory>
#include <string>

#include "platform/windows/wide.hpp"
#include "shell/app.hpp"
#include "shell/win32/message_window.hpp"

namespace shell {
namespace {

using detail::message_window;

// The icon's number among the hidden window's icons: the application shows one.
constexpr UINT icon_id = 1;
// The executable's icon resource (the application's .rc file).
constexpr WORD icon_resource = 1;

// The icon at the size the notification area draws: the executable's own icon, or the PNG
// the application gave when the program has none (a test program).
HICON load_icon(const std::string& png) {
    const int size = ::GetSystemMetrics(SM_CXSMICON);
    if (auto icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon_resource),
                                                    IMAGE_ICON, size, size, LR_DEFAULTCOLOR)))
        return icon;
    if (png.empty()) return nullptr;
    // An icon resource may hold a PNG image as it is.
    return ::CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(png.data())),
                                      static_cast<DWORD>(png.size()), TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
}

// A menu label as written: '&' would otherwise underline the next letter.
std::wstring plain_label(const std::wstring& label) {
    std::wstring out;
    for (wchar_t c : label) {
        if (c == L'&') out += L'&';
        out += c;
    }
    return out;
}

class NotifyIconTray final : public Tray, public std::enable_shared_from_this<NotifyIconTray> {
public:
    NotifyIconTray(TrayOptions options, HICON icon, std::wstring tooltip)
        : options_(std::move(options)), icon_(icon), tooltip_(std::move(tooltip)) {}

    ~NotifyIconTray() override {
        if (shown_) {
            NOTIFYICONDATAW data = base_data();
            ::Shell_NotifyIconW(NIM_DELETE, &data);
        }
        if (icon_) ::DestroyIcon(icon_);
    }

    Result<void> start(const std::vector<std::wstring>& labels) {
        labels_ = labels;
        std::weak_ptr<NotifyIconTray> weak = weak_from_this();
        detail::on_message(detail::tray_message, [weak](WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
            auto self = weak.lock();
            if (!self) return std::nullopt;
            self->notified(wparam, lparam);
            return 0;
        });
        // The broadcast's number is the same in every process of the session.
        const UINT taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
        if (taskbar_created)
            detail::on_message(taskbar_created, [weak](WPARAM, LPARAM) -> std::optional<LRESULT> {
                if (auto self = weak.lock()) self->add();
                return std::nullopt;  // another tray of the process may want it too
            });
        add();
        return {};
    }

    bool shown() const override { return shown_; }

    bool shown_now() const override {
        // Changing nothing about the icon fails when the notification area does not hold
        // it (Explorer is gone, or has restarted and not yet told us).
        NOTIFYICONDATAW data = base_data();
        const bool now = ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
        const_cast<NotifyIconTray*>(this)->set_shown(now);
        return now;
    }

private:
    NOTIFYICONDATAW base_data() const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = message_window();
        data.uID = icon_id;
        return data;
    }

    // Adds the icon; a notification area that is not there yet is no failure: Explorer
    // broadcasts TaskbarCreated when it starts, and the icon is added then.
    void add() {
        NOTIFYICONDATAW data = base_data();
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
        data.uCallbackMessage = detail::tray_message;
        data.hIcon = icon_;
        // The tip holds 127 characters and its end; a longer one is cut.
        tooltip_.copy(data.szTip, std::size(data.szTip) - 1);
        // After a restart of Explorer the old entry is gone; one left over from a
        // notification area that did not restart is replaced rather than doubled.
        ::Shell_NotifyIconW(NIM_DELETE, &data);
        bool added = ::Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
        if (added) {
            // Version 4: clicks arrive as NIN_SELECT and WM_CONTEXTMENU, keyboard use
            // included, with the icon's number in the high word.
            data.uVersion = NOTIFYICON_VERSION_4;
            ::Shell_NotifyIconW(NIM_SETVERSION, &data);
        }
        set_shown(added);
    }

    void set_shown(bool now) {
        if (now == shown_) return;
        shown_ = now;
        if (options_.on_shown) options_.on_shown(now);
    }

    void notified(WPARAM wparam, LPARAM lparam) {
        if (HIWORD(lparam) != icon_id) return;
        const int x = static_cast<short>(LOWORD(wparam));
        const int y = static_cast<short>(HIWORD(wparam));
        switch (LOWORD(lparam)) {
        case NIN_SELECT:
        case NIN_KEYSELECT:
            event(TrayEvent::activate);
            break;
        case WM_MBUTTONUP:
            event(TrayEvent::secondary_activate);
            break;
        case WM_CONTEXTMENU:
            event(TrayEvent::context_menu);
            show_menu(x, y);
            break;
        default:
            break;
        }
    }

    void event(TrayEvent kind) {
        if (options_.on_event) options_.on_event(kind);
    }

    void show_menu(int x, int y) {
        HMENU menu = ::CreatePopupMenu();
        if (!menu) return;
        for (std::size_t i = 0; i < labels_.size(); ++i)
            ::AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(i + 1), plain_label(labels_[i]).c_str());
        HWND owner = message_window();
        // The menu closes when the person clicks elsewhere only if its owner is the
        // foreground window; the empty message afterwards lets the next click through.
        ::SetForegroundWindow(owner);
        const UINT chosen = static_cast<UINT>(::TrackPopupMenu(
            menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, x, y, 0, owner, nullptr));
        ::PostMessageW(owner, WM_NULL, 0, 0);
        ::DestroyMenu(menu);
        if (chosen >= 1 && chosen <= options_.menu.size() && options_.on_menu)
            options_.on_menu(options_.menu[chosen - 1].id);
    }

    TrayOptions options_;
    HICON icon_;
    std::wstring tooltip_;
    std::vector<std::wstring> labels_;
    bool shown_ = false;
};

}  // namespace

Result<std::shared_ptr<Tray>> Tray::create(const AppHandle&, TrayOptions options) {
    if (!message_window()) return fail("the tray needs the application's hidden window, which is not there");
    auto tooltip = platform::windows::to_wide(options.tooltip);
    if (!tooltip) return fail("the tray's tooltip is not text: " + tooltip.error().message);
    std::vector<std::wstring> labels;
    for (const auto& item : options.menu) {
        auto label = platform::windows::to_wide(item.label);
        if (!label) return fail("the tray menu's label is not text: " + label.error().message);
        labels.push_back(std::move(*label));
    }
    HICON icon = load_icon(options.icon_png);
    if (!icon) return fail("the application icon cannot be read");
    auto tray = std::make_shared<NotifyIconTray>(std::move(options), icon, std::move(*tooltip));
    ZEL_TRY(tray->start(labels));
    return std::shared_ptr<Tray>(std::move(tray));
}

}  // namespace shell
