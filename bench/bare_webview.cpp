// The floor for the start-up benchmark: the least a GTK 4 + WebKitGTK 6.0 program must do
// to show the application's start page. It serves the same page and logo through a URI
// scheme of its own, in a window of the same size and background, and does nothing else:
// no application object, no session-bus registration, no scripts, no handlers.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstring>

#include "bare_pages.hpp"
#include "floor_program.hpp"

namespace {

constexpr const char* scheme = "bare";

void serve(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const BarePage* page = nullptr;
    for (const BarePage& p : bare_pages)
        if (path && std::strcmp(path, p.path) == 0) page = &p;
    if (!page) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The bytes live in the executable for the whole run, so the stream can borrow them.
    GInputStream* stream = g_memory_input_stream_new_from_data(page->data, static_cast<gssize>(page->size), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(page->size));
    webkit_uri_scheme_response_set_content_type(response, page->mime_type);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

int main() {
    gtk_init();

    // Registered like the application's own scheme, so the page runs in the same kind of
    // secure, CORS-enabled origin.
    register_floor_scheme(scheme, serve);

    GtkWidget* view = webkit_web_view_new();
    GdkRGBA background{15 / 255.0f, 59 / 255.0f, 64 / 255.0f, 1.0f};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);

    GtkWidget* window = floor_window("Bare WebView");
    // The window's own background shows until the web view paints, as in the application.
    GtkCssProvider* css = gtk_css_provider_new();
    const char* rule = "window.bare { background-color: rgba(15,59,64,1); }";
    gtk_css_provider_load_from_data(css, rule, -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_widget_add_css_class(window, "bare");
    return run_floor_window(window, view, "bare://localhost/index.html");
}
