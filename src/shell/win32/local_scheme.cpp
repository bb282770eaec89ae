#include "shell/win32/local_scheme.hpp"

#include <string>

#include "shell/app.hpp"
#include "shell/win32/read_stream.hpp"

namespace shell::detail::win32 {
namespace {

// The page at `uri`, or the reason there is none. Only the "localhost" host exists; any
// other host is a different origin that must not see the pages.
Result<Page> page_at(std::span<const EmbeddedFile> pages, std::string_view uri) {
    const std::string origin = AppHandle::local_origin();
    if (uri.size() < origin.size() || _strnicmp(uri.data(), origin.c_str(), origin.size()) != 0)
        return fail("unknown host");
    std::string_view rest = uri.substr(origin.size());
    if (!rest.empty() && rest.front() != '/') return fail("unknown host");  // "app://localhost.other/"
    std::string path(rest.substr(0, rest.find_first_of("?#")));
    if (path.empty() || path == "/") path = "/index.html";
    return load_page(pages, path);
}

}  // namespace

Result<void> attach_local_scheme(ICoreWebView2Environment* environment, ICoreWebView2* view,
                                 std::span<const EmbeddedFile> pages) {
    const std::string scheme(AppHandle::local_scheme());
    const std::wstring filter = wide(scheme + "://*");
    // Documents (with their frames and dedicated workers) only: the engine's older filter
    // is not defined for frames, and no worker of another kind ever loads a built-in page.
    auto kinds = query<ICoreWebView2_22>(ComPtr<ICoreWebView2>(view), IID_ICoreWebView2_22);
    if (!kinds || FAILED(kinds->AddWebResourceRequestedFilterWithRequestSourceKinds(
                      filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT)))
        return fail("cannot serve the built-in pages");
    ComPtr<ICoreWebView2Environment> held(environment);
    auto requested = handler<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler>(
        [held, pages, prefix = scheme + "://"](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            ComPtr<ICoreWebView2WebResourceRequest> request;
            CoString uri_text;
            if (!args || FAILED(args->get_Request(&request)) || FAILED(request->get_Uri(uri_text.out()))) return S_OK;
            const std::string uri = uri_text.utf8();
            if (uri.size() < prefix.size() || _strnicmp(uri.c_str(), prefix.c_str(), prefix.size()) != 0) return S_OK;
            auto page = page_at(pages, uri);
            ComPtr<ICoreWebView2WebResourceResponse> response;
            if (page) {
                const std::wstring headers = L"Content-Type: " + wide(page->mime_type) + L"\r\n";
                held->CreateWebResourceResponse(memory_stream(std::move(page->body)).Get(), 200, L"OK", headers.c_str(),
                                                &response);
            } else {
                held->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"Content-Type: text/plain\r\n", &response);
            }
            if (response) args->put_Response(response.Get());
            return S_OK;
        });
    EventRegistrationToken token;
    if (FAILED(view->add_WebResourceRequested(requested.Get(), &token))) return fail("cannot serve the built-in pages");
    return {};
}

}  // namespace shell::detail::win32
