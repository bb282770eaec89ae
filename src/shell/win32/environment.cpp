#include "shell/win32/environment.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/folders.hpp"
#include "platform/utf8_path.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/wide.hpp"
#include "shell/app.hpp"
#include "shell/app_core.hpp"
#include "shell/win32/bridge_transport.hpp"
#include "shell/win32/engine_call.hpp"

namespace shell::detail::win32 {
namespace {

// COM objects are deleted by their own Release, through their own type, never through
// the interface, which by COM's design has no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// One custom scheme as the environment is told of it. Every scheme of ours has a host
// (app://localhost, ipc://localhost) and is a secure context like https, so that pages
// served from it and https pages calling it are not mixed content.
class SchemeRegistration final
    : public Unknown<Answers<ICoreWebView2CustomSchemeRegistration, IID_ICoreWebView2CustomSchemeRegistration>> {
public:
    SchemeRegistration(std::wstring name, std::vector<std::wstring> allowed_origins)
        : name_(std::move(name)), allowed_(std::move(allowed_origins)) {}

    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return give(name_, name); }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override { return give_flag(secure_, secure); }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override { return secure_ = value, S_OK; }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override { return give_flag(authority_, has); }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override { return authority_ = value, S_OK; }
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        if (!count || !origins) return E_POINTER;
        *count = 0;
        *origins = nullptr;
        if (allowed_.empty()) return S_OK;
        auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(allowed_.size() * sizeof(LPWSTR)));
        if (!list) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < allowed_.size(); ++i) list[i] = co_copy(allowed_[i]);
        *origins = list;
        *count = static_cast<UINT32>(allowed_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
        allowed_.assign(origins, origins + count);
        return S_OK;
    }

private:
    static HRESULT give(const std::wstring& text, LPWSTR* out) {
        if (!out) return E_POINTER;
        *out = co_copy(text);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT give_flag(BOOL value, BOOL* out) {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }

    std::wstring name_;
    std::vector<std::wstring> allowed_;
    BOOL secure_ = TRUE;
    BOOL authority_ = TRUE;
};

// The environment's options: the engine's defaults, and our schemes. The loader asks the
// object for the interfaces it knows, so it answers the first one and the one that carries
// custom schemes.
class EnvironmentOptions final
    : public Unknown<Answers<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions>,
                     Answers<ICoreWebView2EnvironmentOptions4, IID_ICoreWebView2EnvironmentOptions4>> {
public:
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return give(arguments_, value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return take(value, arguments_); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return take(value, language_); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override { return give(version_, value); }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return take(value, version_); }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    // Pages never sign in with the person's Windows account behind their back.
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                           ICoreWebView2CustomSchemeRegistration*** out) override {
        if (!count || !out) return E_POINTER;
        *count = 0;
        *out = nullptr;
        if (schemes_.empty()) return S_OK;
        auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
        if (!list) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < schemes_.size(); ++i) {
            list[i] = schemes_[i].Get();
            list[i]->AddRef();
        }
        *out = list;
        *count = static_cast<UINT32>(schemes_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 count,
                                                           ICoreWebView2CustomSchemeRegistration** list) override {
        schemes_.clear();
        for (UINT32 i = 0; i < count; ++i) schemes_.emplace_back(list[i]);
        return S_OK;
    }

private:
    ~EnvironmentOptions() = default;
    static HRESULT give(const std::wstring& text, LPWSTR* out) {
        if (!out) return E_POINTER;
        *out = co_copy(text);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT take(LPCWSTR value, std::wstring& into) {
        into = value ? value : L"";
        return S_OK;
    }

    std::wstring arguments_, language_;
    // The runtime the SDK of this build was made for (the build reads it from the SDK's
    // header); the loader refuses a runtime older than that.
    std::wstring version_ = ZEL_WEBVIEW2_TARGET_VERSION;
    std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

#pragma GCC diagnostic pop

// The loader's reason when it finds no runtime is "file not found"; it says so plainly.
std::unexpected<Error> environment_failure(HRESULT result) {
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return fail("no WebView2 runtime is installed");
    return platform::windows::failure("cannot start the web view", static_cast<DWORD>(result));
}

ComPtr<ICoreWebView2Environment>& shared_environment() {
    static ComPtr<ICoreWebView2Environment> environment;  // main thread only
    return environment;
}

}  // namespace

bool pump_until(const bool& done) {
    MSG message;
    while (!done) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        if (got == -1) return false;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

Result<ComPtr<ICoreWebView2Environment>> web_environment(AppCore& core) {
    if (shared_environment()) return shared_environment();
    // Asked first, so that a machine without the runtime hears so before anything is made.
    LPWSTR version = nullptr;
    const HRESULT found = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
    const bool installed = SUCCEEDED(found) && version;
    CoTaskMemFree(version);
    if (!installed) return environment_failure(FAILED(found) ? found : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // The engine's objects live in a single-threaded apartment on the main thread; a second
    // initialisation of the same kind answers S_FALSE, which is just as good.
    if (HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(com) && com != RPC_E_CHANGED_MODE)
        return platform::windows::failure("cannot start COM for the web view", static_cast<DWORD>(com));

    // The engine's data (cookies, storage, and its caches, which are large and must not
    // roam with the profile) goes under the local application data folder, beside the logs.
    auto local = platform::user_state_dir();
    if (!local) return std::unexpected(local.error());
    // A narrow name would be read in the active code page: the identifier is UTF-8.
    auto folder = std::optional<std::filesystem::path>(*local / platform::path_from_utf8(core.options.id) / L"web");
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) return fail("cannot create " + platform::path_to_utf8(*folder) + ": " + ec.message());

    ComPtr<EnvironmentOptions> options;
    options.Attach(new EnvironmentOptions());
    // The bridge takes calls from any origin: its gate, not the engine, decides who may
    // call what, by the Origin the engine sets. The built-in pages' scheme takes none from
    // elsewhere: no other origin may fetch those pages.
    std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes;
    schemes.emplace_back();
    schemes.back().Attach(new SchemeRegistration(wide(bridge_scheme), {L"*"}));
    schemes.emplace_back();
    schemes.back().Attach(new SchemeRegistration(wide(AppHandle::local_scheme()), {}));
    std::vector<ICoreWebView2CustomSchemeRegistration*> list;
    for (auto& scheme : schemes) list.push_back(scheme.Get());
    options->SetCustomSchemeRegistrations(static_cast<UINT32>(list.size()), list.data());

    auto created = engine_call<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                               IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, ICoreWebView2Environment>(
        [&](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* answer) {
            return CreateCoreWebView2EnvironmentWithOptions(
                nullptr, folder->wstring().c_str(), static_cast<ICoreWebView2EnvironmentOptions*>(options.Get()), answer);
        });
    if (!created.answered && FAILED(created.result)) return environment_failure(created.result);
    if (!created.answered) return fail("the application ended while the web view was being made");
    if (FAILED(created.result) || !created.object)
        return environment_failure(FAILED(created.result) ? created.result : E_FAIL);
    ComPtr<ICoreWebView2Environment> made = created.object;
    shared_environment() = made;
    return made;
}

}  // namespace shell::detail::win32
