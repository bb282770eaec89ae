#include "shell/gtk/local_scheme.hpp"

#include "shell/gtk/handles.hpp"

namespace shell::detail {
namespace {

struct Pages {
    std::span<const EmbeddedFile> files;
};

void finish_not_found(WebKitURISchemeRequest* request, const std::string& message) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve_local_page(WebKitURISchemeRequest* request, gpointer data) {
    const auto* pages = static_cast<const Pages*>(data);
    // Only the "localhost" host exists; any other host is a different origin that must
    // not see the pages.
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUriPtr parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
    bool local = parsed && g_strcmp0(g_uri_get_host(parsed.get()), "localhost") == 0;
    std::string path = parsed ? g_uri_get_path(parsed.get()) : "";
    if (path.empty() || path == "/") path = "/index.html";
    auto page = local ? load_page(pages->files, path) : fail("unknown host");
    if (!page) return finish_not_found(request, page.error().message);

    auto* body = new std::string(std::move(page->body));
    gsize size = body->size();
    GBytesPtr bytes(g_bytes_new_with_free_func(body->data(), size,
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(page->mime_type).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_local_scheme(WebKitWebContext* context, std::span<const EmbeddedFile> pages, const std::string& scheme) {
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_local_page, new Pages{pages},
                                           [](gpointer p) { delete static_cast<Pages*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // Built-in pages hold the widest grants. As a local scheme they cannot be loaded by
    // remote pages at all: no page can frame one and borrow those grants, nor link to one.
    webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
}

}  // namespace shell::detail
