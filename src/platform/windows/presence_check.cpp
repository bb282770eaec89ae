// The presence check on Windows Hello: the Windows runtime class
// Windows.Security.Credentials.UI.UserConsentVerifier, reached through its activation
// factory, and for a prompt owned by a window through the factory's interop interface
// IUserConsentVerifierInterop. The compiler's Windows headers carry no declarations of
// these, so the few interfaces used are declared below from the runtime's documented
// binary interface: their identifiers, and their methods in vtable order.
#include "platform/presence_check.hpp"

#include "platform/windows/handle.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/unknown.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/win32.hpp"

#include <inspectable.h>
#include <roapi.h>
#include <winstring.h>

namespace platform {
namespace {

// COM objects end through Release, never through a delete of an interface pointer, so
// their interfaces have no virtual destructor, by the binary interface's own rule.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace abi {

// Windows.Foundation.AsyncStatus.
enum AsyncStatus : int { started = 0, completed = 1, canceled = 2, error = 3 };

// Windows.Foundation.IAsyncInfo.
constexpr IID iid_async_info = {0x00000036, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
struct IAsyncInfo : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) = 0;
    virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

// IAsyncOperation<T> and AsyncOperationCompletedHandler<T> for the two enumerations used
// here, both 32-bit integers: the layout is the same for both, the interface identifiers
// (derived from the type's signature) differ.
struct IAsyncOperationOfEnum;
struct ICompletedHandlerOfEnum : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperationOfEnum* operation, AsyncStatus status) = 0;
};
struct IAsyncOperationOfEnum : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Completed(ICompletedHandlerOfEnum* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Completed(ICompletedHandlerOfEnum** handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResults(INT32* results) = 0;
};

// IAsyncOperation<UserConsentVerifierAvailability> and its completion handler.
constexpr IID iid_availability_operation = {0xDDD384F3, 0xD818, 0x5D83, {0xAB, 0x4B, 0x32, 0x11, 0x9C, 0x28, 0x58, 0x7C}};
constexpr IID iid_availability_handler = {0x28988174, 0xACE2, 0x5C15, {0xA0, 0xDF, 0x58, 0x0A, 0x26, 0xD9, 0x42, 0x94}};
// IAsyncOperation<UserConsentVerificationResult> and its completion handler.
constexpr IID iid_verification_operation = {0xFD596FFD, 0x2318, 0x558F, {0x9D, 0xBE, 0xD2, 0x1D, 0xF4, 0x37, 0x64, 0xA5}};
constexpr IID iid_verification_handler = {0x0CFFC6C9, 0x4C2B, 0x5CD4, {0xB3, 0x8C, 0x7B, 0x8D, 0xF3, 0xFF, 0x5A, 0xFB}};

// Windows.Security.Credentials.UI.IUserConsentVerifierStatics.
constexpr IID iid_verifier_statics = {0xAF4F3F91, 0x564C, 0x4DDC, {0xB8, 0xB5, 0x97, 0x34, 0x47, 0x62, 0x7C, 0x65}};
struct IUserConsentVerifierStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CheckAvailabilityAsync(IAsyncOperationOfEnum** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE RequestVerificationAsync(HSTRING message, IAsyncOperationOfEnum** result) = 0;
};

// IUserConsentVerifierInterop, for desktop programs whose prompt belongs to a window.
constexpr IID iid_verifier_interop = {0x39E050C3, 0x4E74, 0x441A, {0x8D, 0xC0, 0xB8, 0x11, 0x04, 0xDF, 0x94, 0x9C}};
struct IUserConsentVerifierInterop : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE RequestVerificationForWindowAsync(HWND window, HSTRING message, REFIID riid,
                                                                        void** operation) = 0;
};

// IAgileObject: a handler that says it is agile is called on whatever thread completes
// the operation, without marshalling.
constexpr IID iid_agile_object = {0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};

}  // namespace abi

constexpr const wchar_t* verifier_class = L"Windows.Security.Credentials.UI.UserConsentVerifier";

// The values of UserConsentVerificationResult that have a meaning of their own here.
constexpr INT32 result_verified = 0;
constexpr INT32 result_device_not_present = 1;
constexpr INT32 result_canceled = 6;

// Owns one reference to a COM object.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (object_) object_->Release();
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T** put() { return &object_; }
    void** put_void() { return reinterpret_cast<void**>(&object_); }

private:
    T* object_ = nullptr;
};

// The runtime's apartment for this thread: a blocking worker joins the multi-threaded
// one for the length of a check. A thread already in another apartment keeps it.
class Apartment {
public:
    Apartment() : result_(::RoInitialize(RO_INIT_MULTITHREADED)) {}
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    ~Apartment() {
        if (SUCCEEDED(result_)) ::RoUninitialize();
    }
    base::Result<void> check() const {
        if (FAILED(result_) && result_ != RPC_E_CHANGED_MODE) return windows::check_hresult(result_, "");
        return {};
    }

private:
    HRESULT result_;
};

// A runtime string; it copies the text.
class RuntimeString {
public:
    RuntimeString() = default;
    RuntimeString(const RuntimeString&) = delete;
    RuntimeString& operator=(const RuntimeString&) = delete;
    ~RuntimeString() { ::WindowsDeleteString(string_); }
    base::Result<void> assign(std::wstring_view text) {
        return windows::check_hresult(::WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &string_), "");
    }
    HSTRING get() const { return string_; }

private:
    HSTRING string_ = nullptr;
};

// The completion handler an operation calls when it ends: it only wakes the waiting
// thread. The operation holds it by reference counting, so it lives as long as either
// side needs it. The runtime asks for the handler's own identifier, which differs with
// the operation's type, and whether it may be called from any thread (it may: it only
// sets an event).
template <const IID& handler_iid>
class Completion final
    : public windows::Unknown<windows::Answers<abi::ICompletedHandlerOfEnum, handler_iid, abi::iid_agile_object>> {
public:
    Completion() : done_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    HRESULT STDMETHODCALLTYPE Invoke(abi::IAsyncOperationOfEnum*, abi::AsyncStatus) override {
        ::SetEvent(done_.get());
        return S_OK;
    }

    HANDLE done() const { return done_.get(); }

private:
    ~Completion() = default;
    windows::Handle done_;
};

#pragma GCC diagnostic pop

// The ending of an operation that finished.
struct Ending {
    bool canceled = false;
    INT32 value = 0;
};

// Waits for `operation` to end, without a time limit; an operation that has already
// ended is read at once. A stop cancels it, which ends it as cancelled.
template <const IID& handler_iid>
base::Result<Ending> wait_for(abi::IAsyncOperationOfEnum* operation, std::stop_token stop) {
    Ref<abi::IAsyncInfo> info;
    ZEL_TRY(windows::check_hresult(operation->QueryInterface(abi::iid_async_info, info.put_void()), ""));
    abi::AsyncStatus status = abi::started;
    ZEL_TRY(windows::check_hresult(info->get_Status(&status), ""));
    if (status == abi::started) {
        auto* completion = new Completion<handler_iid>();
        if (!completion->done()) {
            completion->Release();
            return windows::last_error("");
        }
        HRESULT registered = operation->put_Completed(completion);
        if (FAILED(registered)) {
            completion->Release();
            return base::failure_of(windows::check_hresult(registered, ""));
        }
        {
            std::stop_callback on_stop(stop, [&info] { info->Cancel(); });
            ::WaitForSingleObject(completion->done(), INFINITE);
        }
        completion->Release();
        ZEL_TRY(windows::check_hresult(info->get_Status(&status), ""));
    }
    switch (status) {
    case abi::completed: {
        INT32 value = 0;
        ZEL_TRY(windows::check_hresult(operation->GetResults(&value), ""));
        return Ending{false, value};
    }
    case abi::canceled: return Ending{true, 0};
    default: {
        HRESULT code = E_FAIL;
        info->get_ErrorCode(&code);
        return std::unexpected(windows::check_hresult(FAILED(code) ? code : E_FAIL, "").error());
    }
    }
}

// The page's text as a runtime string's content, unchanged: a runtime string may hold
// NUL characters, which the plain conversion refuses, so the pieces between them are
// converted one by one.
base::Result<std::wstring> prompt_text(std::string_view reason) {
    std::wstring out;
    for (;;) {
        const std::size_t nul = reason.find('\0');
        auto piece = windows::to_wide(reason.substr(0, nul));
        if (!piece) return base::fail("the prompt's text cannot be shown: " + piece.error().message);
        out += *piece;
        if (nul == std::string_view::npos) return out;
        out.push_back(L'\0');
        reason.remove_prefix(nul + 1);
    }
}

template <class Factory>
base::Result<void> factory(const IID& iid, Ref<Factory>& into) {
    RuntimeString name;
    ZEL_TRY(name.assign(verifier_class));
    return windows::check_hresult(::RoGetActivationFactory(name.get(), iid, into.put_void()), "");
}

class HelloPresenceCheck final : public PresenceCheck {
public:
    std::string kind() const override { return "hello"; }

    bool available() override {
        Apartment apartment;
        if (!apartment.check()) return false;
        Ref<abi::IUserConsentVerifierStatics> statics;
        if (!factory(abi::iid_verifier_statics, statics)) return false;
        Ref<abi::IAsyncOperationOfEnum> operation;
        if (FAILED(statics->CheckAvailabilityAsync(operation.put())) || !operation.get()) return false;
        auto ending = wait_for<abi::iid_availability_handler>(operation.get(), {});
        // Only Available (0) counts; every other value, and every failure, is "no".
        return ending && !ending->canceled && ending->value == 0;
    }

    base::Result<Verdict> verify(const Prompt& prompt, std::stop_token stop) override {
        Apartment apartment;
        ZEL_TRY(apartment.check());
        auto text = prompt_text(prompt.reason);
        if (!text) return base::failure_of(text);
        RuntimeString message;
        ZEL_TRY(message.assign(*text));

        Ref<abi::IAsyncOperationOfEnum> operation;
        if (prompt.owner != 0) {
            // Owned by the window, so it opens over it and in front of it. A failure here
            // is the answer: a prompt without its owner could open behind the window.
            Ref<abi::IUserConsentVerifierInterop> interop;
            ZEL_TRY(factory(abi::iid_verifier_interop, interop));
            ZEL_TRY(windows::check_hresult(interop->RequestVerificationForWindowAsync(
                                               reinterpret_cast<HWND>(prompt.owner), message.get(),
                                               abi::iid_verification_operation, operation.put_void()),
                                           ""));
        } else {
            Ref<abi::IUserConsentVerifierStatics> statics;
            ZEL_TRY(factory(abi::iid_verifier_statics, statics));
            ZEL_TRY(windows::check_hresult(statics->RequestVerificationAsync(message.get(), operation.put()), ""));
        }
        if (!operation.get()) return base::fail(windows::system_text(static_cast<DWORD>(E_POINTER)));
        auto ending = wait_for<abi::iid_verification_handler>(operation.get(), stop);
        if (!ending) return base::failure_of(ending);
        if (ending->canceled) return Verdict{Outcome::dismissed, std::nullopt};
        return verdict_for(ending->value);
    }

    static Verdict verdict_for(INT32 result) {
        switch (result) {
        case result_verified: return {Outcome::verified, result};
        case result_canceled: return {Outcome::dismissed, result};
        case result_device_not_present: return {Outcome::no_prompt, result};
        }
        return {Outcome::refused, result};
    }
};

}  // namespace

std::shared_ptr<PresenceCheck> PresenceCheck::create() { return std::make_shared<HelloPresenceCheck>(); }

}  // namespace platform
