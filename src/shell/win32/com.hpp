#pragma once
// The few pieces of COM the web view needs, written here because mingw-w64's WRL has the
// smart pointer but not the helpers that make callback objects: a handler object for any
// of the web view's one-method handler interfaces, forwarding to a function; owned
// strings the engine hands out; and the conversions to and from the engine's UTF-16.
#include "platform/windows/unknown.hpp"
#include "platform/windows/win32.hpp"

#include <objbase.h>
#include <wrl/client.h>

#include <WebView2.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace shell::detail::win32 {

using Microsoft::WRL::ComPtr;
using platform::windows::Answers;
using platform::windows::Unknown;

// COM objects are deleted by their own Release, through their own type, never through
// the interface, which by COM's design has no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

template <class Interface, const IID& interface_id, class Invoke = decltype(&Interface::Invoke)>
class Handler;

// One handler object: its Invoke calls the function it was made with, which answers the
// HRESULT the engine gets back.
template <class Interface, const IID& interface_id, class Owner, class... Args>
class Handler<Interface, interface_id, HRESULT (Owner::*)(Args...)> final : public Unknown<Answers<Interface, interface_id>> {
public:
    explicit Handler(std::function<HRESULT(Args...)> invoke) : invoke_(std::move(invoke)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_ ? invoke_(args...) : S_OK; }

private:
    std::function<HRESULT(Args...)> invoke_;
};

// A new handler object of `Interface` around `invoke`, owned by the pointer returned.
template <class Interface, const IID& interface_id, class F>
ComPtr<Interface> handler(F&& invoke) {
    ComPtr<Interface> made;
    made.Attach(new Handler<Interface, interface_id>(std::forward<F>(invoke)));
    return made;
}

#pragma GCC diagnostic pop

// `from` as another of its interfaces, or null when it has none. mingw-w64 knows no
// interface identifier of the SDK's by type (ComPtr::As needs one), so it is named.
template <class Interface, class From>
ComPtr<Interface> query(const ComPtr<From>& from, const IID& iid) {
    ComPtr<Interface> out;
    if (from) from->QueryInterface(iid, reinterpret_cast<void**>(out.GetAddressOf()));
    return out;
}

// A string the engine allocated for us (CoTaskMemAlloc), freed when this goes.
class CoString {
public:
    CoString() = default;
    CoString(const CoString&) = delete;
    CoString& operator=(const CoString&) = delete;
    ~CoString() { CoTaskMemFree(text_); }
    LPWSTR* out() { return &text_; }
    const wchar_t* get() const { return text_ ? text_ : L""; }
    // As UTF-8; empty for none, and for text that is not well-formed UTF-16.
    std::string utf8() const;

private:
    LPWSTR text_ = nullptr;
};

// UTF-8 to UTF-16 and back for the engine's strings. A string that does not convert
// becomes empty, which every caller here treats as "nothing to act on".
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// A copy of `text` the engine may free (CoTaskMemAlloc), for the properties it reads.
LPWSTR co_copy(std::wstring_view text);

}  // namespace shell::detail::win32
