#include <gtest/gtest.h>

#include "platform/presence_check.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/win32.hpp"

#include <roapi.h>
#include <winstring.h>

namespace {

// Whether the system knows the class behind Windows Hello, asked directly.
HRESULT verifier_factory() {
    ::RoInitialize(RO_INIT_MULTITHREADED);
    const wchar_t name[] = L"Windows.Security.Credentials.UI.UserConsentVerifier";
    HSTRING text = nullptr;
    ::WindowsCreateString(name, static_cast<UINT32>(wcslen(name)), &text);
    IUnknown* factory = nullptr;
    HRESULT result = ::RoGetActivationFactory(text, IID_IUnknown, reinterpret_cast<void**>(&factory));
    if (factory) factory->Release();
    ::WindowsDeleteString(text);
    return result;
}

// A system without Windows Hello (wine, a server without the component) answers "not
// available", and a request fails with the system's own text, with or without an owner
// window: there is no fallback from the owned prompt to another.
TEST(PresenceCheck, WithoutWindowsHelloNothingIsAvailableAndRequestsFailWithTheSystemsText) {
    const HRESULT known = verifier_factory();
    if (SUCCEEDED(known)) GTEST_SKIP() << "this system has Windows Hello; the real prompt needs a person";
    auto check = platform::PresenceCheck::create();
    EXPECT_EQ(check->kind(), "hello");
    EXPECT_FALSE(check->available());

    const std::string system_says = platform::windows::system_text(static_cast<DWORD>(known));
    ASSERT_FALSE(system_says.empty());
    HWND owner = ::CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    struct {
        const char* what;
        platform::PresenceCheck::NativeWindow owner;
    } prompts[] = {
        {"no owner", 0},
        {"owned by a window", reinterpret_cast<platform::PresenceCheck::NativeWindow>(owner)},
    };
    for (const auto& prompt : prompts) {
        auto verdict = check->verify({"Xác nhận để lấy mã đăng nhập", prompt.owner}, {});
        ASSERT_FALSE(verdict) << prompt.what;
        EXPECT_EQ(verdict.error().message, system_says) << prompt.what;
    }
    if (owner) ::DestroyWindow(owner);

    // The page's text goes as it is, NUL characters included; only text that is not
    // UTF-8 stops the request before it is made.
    auto with_nul = check->verify({std::string("a\0b", 3), 0}, {});
    ASSERT_FALSE(with_nul);
    EXPECT_EQ(with_nul.error().message, system_says);
    auto not_text = check->verify({"\xff", 0}, {});
    ASSERT_FALSE(not_text);
    EXPECT_NE(not_text.error().message, system_says);
}

}  // namespace
