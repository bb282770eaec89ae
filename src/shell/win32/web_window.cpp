#include "shell/win32/web_window.hpp"

// The application's core first: its network headers must come before the shell's
// headers bring in <windows.h> with the old socket interface.
#include "shell/app_core.hpp"
#include "shell/win32/com.hpp"
#include "shell/win32/engine_call.hpp"
#include "shell/win32/save_chooser.hpp"

#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/facilities/download.hpp"
#include "shell/win32/bridge_transport.hpp"
#include "shell/win32/environment.hpp"
#include "shell/win32/local_scheme.hpp"

namespace shell::detail {
namespace {

using namespace win32;

constexpr const wchar_t* window_class = L"ZelWebWindow";
// Work the window runs later from its own message loop (a std::function it deletes),
// outside the engine's event handlers: a modal dialog must not run inside one of them.
constexpr UINT run_later_message = WM_APP + 1;

bool starts_with_scheme(std::string_view url, std::string_view scheme) {
    return url.size() > scheme.size() && url[scheme.size()] == ':' &&
           _strnicmp(url.data(), std::string(scheme).c_str(), scheme.size()) == 0;
}

bool is_http(std::string_view url) { return starts_with_scheme(url, "http") || starts_with_scheme(url, "https"); }

// Where the save dialog of a download opens: the person's Downloads folder, when it can be
// had, else the dialog's own choice.
std::filesystem::path download_folder() {
    PWSTR path = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path))) return {};
    std::filesystem::path folder(path);
    CoTaskMemFree(path);
    return folder;
}

class WebWindow final : public Window {
public:
    explicit WebWindow(WindowOptions options) : options_(std::move(options)) {}
    HWND handle() const { return hwnd_; }
    ~WebWindow() override {
        if (controller_) controller_->Close();
        if (hwnd_) {
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            DestroyWindow(hwnd_);
        }
        if (background_) DeleteObject(background_);
    }

    Result<void> create(AppCore& core);

    const std::string& label() const override { return options_.label; }
    void show() override {
        ShowWindow(hwnd_, minimize_when_shown_ ? SW_SHOWMINNOACTIVE : SW_SHOW);
        minimize_when_shown_ = false;
    }
    void hide() override { ShowWindow(hwnd_, SW_HIDE); }
    bool visible() const override { return IsWindowVisible(hwnd_) != FALSE; }
    bool focused() const override { return GetForegroundWindow() == hwnd_; }
    bool maximized() const override { return IsZoomed(hwnd_) != FALSE; }
    bool minimized() const override { return IsIconic(hwnd_) != FALSE; }
    void toggle_maximize() override { ShowWindow(hwnd_, IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE); }
    void unminimize() override {
        minimize_when_shown_ = false;
        if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    }
    void minimize() override {
        if (!visible()) minimize_when_shown_ = true;
        else ShowWindow(hwnd_, SW_MINIMIZE);
    }
    void focus() override {
        // The request comes from the person (a tray icon, a later start), whose action gave
        // this process the right to bring its window forward.
        if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
        else if (!visible()) show();
        SetForegroundWindow(hwnd_);
        if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    void on_close_requested(std::function<CloseDecision()> handler) override { close_handler_ = std::move(handler); }
    std::string title() const override {
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()))));
        return narrow(text);
    }
    Size inner_size() const override {
        RECT client{};
        GetClientRect(hwnd_, &client);
        const double scale = scale_factor();
        return {static_cast<int>((client.right - client.left) / scale + 0.5),
                static_cast<int>((client.bottom - client.top) / scale + 0.5)};
    }
    double scale_factor() const override {
        const UINT dpi = hwnd_ ? GetDpiForWindow(hwnd_) : GetDpiForSystem();
        return (dpi ? dpi : USER_DEFAULT_SCREEN_DPI) / double(USER_DEFAULT_SCREEN_DPI);
    }
    void navigate(std::string_view url) override {
        if (view_) view_->Navigate(wide(url).c_str());
    }
    std::string url() const override {
        CoString source;
        if (!view_ || FAILED(view_->get_Source(source.out()))) return {};
        return source.utf8();
    }
    void evaluate(std::string_view script, std::function<void(Result<std::string>)> done) override;
    void evaluate_in_bridge_world(std::string_view script) override { evaluate(script, {}); }

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    void fit_view() {
        if (!controller_) return;
        RECT client{};
        GetClientRect(hwnd_, &client);
        controller_->put_Bounds(client);
    }
    void run_later(std::function<void()> work) {
        PostMessageW(hwnd_, run_later_message, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
    }
    Result<void> make_view(ICoreWebView2Environment* environment);
    Result<void> add_scripts(const BridgeScripts& scripts);
    void watch_view();
    void watch_frame(ICoreWebView2Frame* frame);
    bool judge_frame_navigation(const std::string& uri, bool user_initiated);
    void download_starting(ICoreWebView2DownloadStartingEventArgs* args);
    bool allows_download(std::string_view url) const {
        return !url.empty() && options_.allows_download && options_.allows_download(url);
    }

    WindowOptions options_;
    HWND hwnd_ = nullptr;
    HBRUSH background_ = nullptr;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
    std::function<CloseDecision()> close_handler_;
    bool minimize_when_shown_ = false;
    bool choosing_download_ = false;  // a save dialog for a download is open
    // The address of the top-level document on screen: the one last committed.
    std::string committed_uri_;
};

LRESULT CALLBACK WebWindow::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<WebWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
    case WM_SIZE:
        self->fit_view();
        return 0;
    case WM_MOVE:
        if (self->controller_) self->controller_->NotifyParentWindowPositionChanged();
        break;
    case WM_CLOSE:
        // Without a handler, or when it says close, the window closes: it is hidden, as the
        // application owns it and destroys it when it lets it go.
        if (!self->close_handler_ || self->close_handler_() == CloseDecision::close) self->hide();
        return 0;
    case WM_GETMINMAXINFO:
        if (self->options_.min_inner_size) {
            RECT frame{0, 0, 0, 0};
            const double scale = self->scale_factor();
            frame.right = static_cast<LONG>(self->options_.min_inner_size->width * scale);
            frame.bottom = static_cast<LONG>(self->options_.min_inner_size->height * scale);
            AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, GetDpiForWindow(hwnd));
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            info->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
            return 0;
        }
        break;
    case WM_DPICHANGED: {
        // The system proposes the window's rectangle at the new scale.
        const auto* proposed = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, proposed->left, proposed->top, proposed->right - proposed->left,
                     proposed->bottom - proposed->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case run_later_message: {
        std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
        if (work && *work) (*work)();
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

Result<void> WebWindow::create(AppCore& core) {
    auto environment = web_environment(core);
    if (!environment) return std::unexpected(environment.error());

    HINSTANCE instance = GetModuleHandleW(nullptr);
    // The window's own background shows while the web view has not painted yet.
    const Colour& c = options_.background;
    background_ = CreateSolidBrush(RGB(c.red, c.green, c.blue));
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = DefWindowProcW;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // The application icon is the executable's first icon resource (number 1).
    type.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    type.lpszClassName = window_class;
    // Registered once per process; a second registration fails harmlessly. Each window
    // paints its own background, set below.
    RegisterClassExW(&type);

    const UINT dpi = GetDpiForSystem();
    const double scale = dpi / double(USER_DEFAULT_SCREEN_DPI);
    RECT frame{0, 0, static_cast<LONG>(options_.inner_size.width * scale),
               static_cast<LONG>(options_.inner_size.height * scale)};
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
    hwnd_ = CreateWindowExW(0, window_class, wide(options_.title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                            CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                            instance, nullptr);
    if (!hwnd_) return fail("cannot create the window");
    SetClassLongPtrW(hwnd_, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(background_));
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WebWindow::procedure));

    if (auto made = make_view(environment->Get()); !made) return made;
    if (auto added = add_scripts(bridge_scripts(std::string(bridge_scheme) + "://localhost", core.bridge.seal())); !added)
        return added;
    if (auto bridge = attach_bridge_transport(core, environment->Get(), view_.Get(), options_.label); !bridge)
        return bridge;
    if (auto pages = attach_local_scheme(environment->Get(), view_.Get(), core.options.pages); !pages) return pages;
    watch_view();
    fit_view();
    if (!options_.url.empty()) navigate(options_.url);
    if (options_.visible) show();
    return {};
}

Result<void> WebWindow::make_view(ICoreWebView2Environment* environment) {
    auto created = engine_call<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                               IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, ICoreWebView2Controller>(
        [&](ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* answer) {
            return environment->CreateCoreWebView2Controller(hwnd_, answer);
        });
    if (!created.answered || FAILED(created.result) || !created.object) return fail("cannot create a web view");
    controller_ = created.object;
    if (FAILED(controller_->get_CoreWebView2(&view_))) return fail("cannot create a web view");

    if (auto coloured = query<ICoreWebView2Controller2>(controller_, IID_ICoreWebView2Controller2)) {
        const Colour& c = options_.background;
        coloured->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{c.alpha, c.red, c.green, c.blue});
    }
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(view_->get_Settings(&settings))) return fail("cannot set up the web view");
    settings->put_AreDevToolsEnabled(options_.developer_tools);
    // The page's context menu stays, as in the Linux build; script dialogs are answered by
    // ScriptDialogOpening below and never shown; there is no status bar, and the bridge
    // uses neither host objects nor web messages, so pages get neither.
    settings->put_AreDefaultContextMenusEnabled(TRUE);
    settings->put_AreDefaultScriptDialogsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsWebMessageEnabled(FALSE);
    return {};
}

// The engine runs a script added here at the creation of every document, the top-level
// one and every frame's, before the document's own scripts. It has no separate script
// worlds: the bridge's machinery runs in the page's world (see docs/windows.md). The
// additions complete asynchronously and must be in place before the first navigation.
Result<void> WebWindow::add_scripts(const BridgeScripts& scripts) {
    std::vector<std::wstring> texts{wide(scripts.world), wide(scripts.page)};
    // The window's own start script is for the top-level document only.
    if (!options_.init_script.empty())
        texts.push_back(wide("if (window === window.top) {\n" + options_.init_script + "\n}"));
    // Shared with the handlers, which the engine may still call after a loop that ended early.
    struct Progress {
        std::size_t left = 0;
        bool done = false, failed = false;
    };
    auto progress = std::make_shared<Progress>();
    progress->left = texts.size();
    for (const auto& text : texts) {
        auto added = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                             IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            [progress](HRESULT result, LPCWSTR) -> HRESULT {
                progress->failed = progress->failed || FAILED(result);
                progress->done = --progress->left == 0;
                return S_OK;
            });
        if (text.empty() || FAILED(view_->AddScriptToExecuteOnDocumentCreated(text.c_str(), added.Get())))
            return fail("cannot add the page scripts");
    }
    if (!pump_until(progress->done) || progress->failed) return fail("cannot add the page scripts");
    return {};
}

void WebWindow::watch_view() {
    EventRegistrationToken token;
    // Every top-level navigation is judged before its request is sent: the engine says
    // which navigations are the top-level document's.
    view_->add_NavigationStarting(
        handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                CoString uri;
                if (FAILED(args->get_Uri(uri.out()))) return S_OK;
                if (options_.on_navigation && options_.on_navigation(uri.utf8()) == NavigationDecision::cancel)
                    args->put_Cancel(TRUE);
                return S_OK;
            }).Get(),
        &token);
    // The view reports the navigations of its frames, at any depth, before they start.
    view_->add_FrameNavigationStarting(
        handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                CoString uri;
                BOOL user = FALSE;
                if (FAILED(args->get_Uri(uri.out()))) return S_OK;
                args->get_IsUserInitiated(&user);
                if (!judge_frame_navigation(uri.utf8(), user != FALSE)) args->put_Cancel(TRUE);
                return S_OK;
            }).Get(),
        &token);
    view_->add_SourceChanged(handler<ICoreWebView2SourceChangedEventHandler, IID_ICoreWebView2SourceChangedEventHandler>(
                                 [this](ICoreWebView2*, ICoreWebView2SourceChangedEventArgs*) -> HRESULT {
                                     committed_uri_ = url();
                                     return S_OK;
                                 }).Get(),
                             &token);
    // No second web view is ever made: the address goes to the window's owner.
    view_->add_NewWindowRequested(
        handler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                args->put_Handled(TRUE);
                CoString uri;
                if (SUCCEEDED(args->get_Uri(uri.out())) && options_.on_new_window) options_.on_new_window(uri.utf8());
                return S_OK;
            }).Get(),
        &token);
    // Pages get no device or data permission: nothing in this shell grants one.
    view_->add_PermissionRequested(
        handler<ICoreWebView2PermissionRequestedEventHandler, IID_ICoreWebView2PermissionRequestedEventHandler>(
            [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
                args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                return S_OK;
            }).Get(),
        &token);
    // Script dialogs are answered without showing anything: alert is swallowed, confirm
    // and prompt are declined (not accepted), and leaving a page is always allowed.
    view_->add_ScriptDialogOpening(
        handler<ICoreWebView2ScriptDialogOpeningEventHandler, IID_ICoreWebView2ScriptDialogOpeningEventHandler>(
            [](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) -> HRESULT {
                COREWEBVIEW2_SCRIPT_DIALOG_KIND kind{};
                if (SUCCEEDED(args->get_Kind(&kind)) && kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD)
                    args->Accept();
                return S_OK;
            }).Get(),
        &token);
    if (auto frames = query<ICoreWebView2_4>(view_, IID_ICoreWebView2_4)) {
        frames->add_FrameCreated(handler<ICoreWebView2FrameCreatedEventHandler, IID_ICoreWebView2FrameCreatedEventHandler>(
                                     [this](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) -> HRESULT {
                                         ComPtr<ICoreWebView2Frame> frame;
                                         if (SUCCEEDED(args->get_Frame(&frame))) watch_frame(frame.Get());
                                         return S_OK;
                                     }).Get(),
                                 &token);
        frames->add_DownloadStarting(
            handler<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
                    download_starting(args);
                    return S_OK;
                }).Get(),
            &token);
    }
    // A certificate the engine finds wrong is refused, as it is by default; saying so here
    // keeps it that way whatever the default becomes.
    if (auto certificates = query<ICoreWebView2_14>(view_, IID_ICoreWebView2_14))
        certificates->add_ServerCertificateErrorDetected(
            handler<ICoreWebView2ServerCertificateErrorDetectedEventHandler,
                    IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
                [](ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) -> HRESULT {
                    args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL);
                    return S_OK;
                }).Get(),
            &token);
}

// A frame's navigation, judged before it starts: other schemes than https (plain http
// included) go to the navigation rule, and so does an https load the person started that
// leaves the window, which then opens outside, as on Linux. Frames of other origins are
// otherwise left to load.
bool WebWindow::judge_frame_navigation(const std::string& uri, bool user_initiated) {
    // The built-in pages hold the widest grants; only a built-in page may frame one.
    if (starts_with_scheme(uri, AppHandle::local_scheme()) &&
        !starts_with_scheme(committed_uri_, AppHandle::local_scheme()))
        return false;
    if (!options_.on_navigation) return true;
    const bool judge_now = !is_http(uri) || starts_with_scheme(uri, "http") ||
                           (user_initiated && options_.leaves_window && options_.leaves_window(uri));
    return !judge_now || options_.on_navigation(uri) == NavigationDecision::allow;
}

void WebWindow::watch_frame(ICoreWebView2Frame* frame) {
    EventRegistrationToken token;
    ComPtr<ICoreWebView2Frame> held(frame);
    if (auto permissions = query<ICoreWebView2Frame3>(held, IID_ICoreWebView2Frame3))
        permissions->add_PermissionRequested(
            handler<ICoreWebView2FramePermissionRequestedEventHandler, IID_ICoreWebView2FramePermissionRequestedEventHandler>(
                [](ICoreWebView2Frame*, ICoreWebView2PermissionRequestedEventArgs2* args) -> HRESULT {
                    ComPtr<ICoreWebView2PermissionRequestedEventArgs> request;
                    if (args && SUCCEEDED(args->QueryInterface(IID_ICoreWebView2PermissionRequestedEventArgs,
                                                               reinterpret_cast<void**>(request.GetAddressOf()))))
                        request->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                    return S_OK;
                }).Get(),
            &token);
}

// The engine does not say which frame started a download, nor whether it is the answer
// of a top-level navigation. So every download is judged as the Linux build judges one a
// page made itself: both the document on screen and the download's own origin must allow
// downloads. Nothing is saved until the person chose the place in the save dialog.
void WebWindow::download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
    ComPtr<ICoreWebView2DownloadOperation> operation;
    CoString uri;
    if (FAILED(args->get_DownloadOperation(&operation)) || FAILED(operation->get_Uri(uri.out())) || choosing_download_ ||
        !allows_download(committed_uri_) || !allows_download(download_source(uri.utf8()))) {
        args->put_Cancel(TRUE);
        return;
    }
    CoString suggested;
    args->get_ResultFilePath(suggested.out());
    const std::string name =
        download_file_name(narrow(std::filesystem::path(suggested.get()).filename().wstring()));
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(&deferral))) {
        args->put_Cancel(TRUE);
        return;
    }
    // One dialog at a time: a page must not be able to stack them up.
    choosing_download_ = true;
    ComPtr<ICoreWebView2DownloadStartingEventArgs> held(args);
    run_later([this, held, deferral, name] {
        SaveDialogOptions options;
        options.folder = download_folder();
        options.file_name = name;
        // A dialog that could not be shown ends the download as a cancelled one does: there
        // is nowhere the person agreed to save it.
        auto chosen = show_save_chooser(hwnd_, options);
        choosing_download_ = false;
        if (chosen && *chosen) {
            held->put_ResultFilePath((*chosen)->c_str());
            // Ours to save: the engine shows no download interface of its own.
            held->put_Handled(TRUE);
        } else {
            held->put_Cancel(TRUE);
        }
        deferral->Complete();
    });
}

void WebWindow::evaluate(std::string_view script, std::function<void(Result<std::string>)> done) {
    if (!view_) {
        if (done) done(fail("the web view is gone"));
        return;
    }
    auto finished = handler<ICoreWebView2ExecuteScriptCompletedHandler, IID_ICoreWebView2ExecuteScriptCompletedHandler>(
        [done = std::move(done)](HRESULT result, LPCWSTR json) -> HRESULT {
            if (!done) return S_OK;
            if (FAILED(result)) return done(fail("script failed")), S_OK;
            // The engine answers the result as JSON; a text is handed on as the text itself,
            // as the Linux build does.
            const std::string text = narrow(json ? json : L"null");
            auto value = nlohmann::json::parse(text, nullptr, false);
            done(value.is_string() ? value.get<std::string>() : text);
            return S_OK;
        });
    view_->ExecuteScript(wide(script).c_str(), finished.Get());
}

}  // namespace

HWND native_window(const Window& window) {
    auto* web = dynamic_cast<const WebWindow*>(&window);
    return web ? web->handle() : nullptr;
}

Result<std::unique_ptr<shell::Window>> create_web_window(detail::AppCore& core, WindowOptions options) {
    auto window = std::make_unique<WebWindow>(std::move(options));
    if (auto made = window->create(core); !made) return std::unexpected(made.error());
    return std::unique_ptr<shell::Window>(std::move(window));
}

}  // namespace shell::detail
