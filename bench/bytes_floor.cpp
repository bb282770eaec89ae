// The transport floor of the helper_http benchmark: the least a GTK 4 + WebKitGTK 6.0
// program must do to hand a page a given number of bytes through a custom URI scheme. It
// shows the page it is given (the benchmark gives it the same test page the application
// shows, on the same https origin) and answers every request to
// floor://localhost/bytes/<n> with n bytes (byte i is i % 251, as the helper fixture
// sends them) from one buffer made at start, with no copy per call. The scheme is
// registered as secure and CORS-enabled like the application's, so the page's POST to it
// is the same kind of request as a helper_http call, minus everything between the scheme
// and the helper. It also answers floor://localhost/range/<n>/<offset> with the 4 MiB of
// those n bytes that start at offset, so that a page can take a large body in parts, the
// way the application hands one over (the engine queues a whole answer stream in this
// process, and a page that asks part by part is not slower for it).
//
//   bench_bytes_floor URL [MAX_BYTES]      (MAX_BYTES default 64 MiB)
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "floor_program.hpp"

namespace {

constexpr const char* scheme = "floor";
constexpr std::size_t part_size = std::size_t(4) << 20;
GBytes* pattern = nullptr;

void answer(WebKitURISchemeRequest* request, GBytes* body) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "application/octet-stream");
    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = in ? soup_message_headers_get_one(in, "Origin") : nullptr;
    if (origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::size_t size = 0, offset = 0;
    if (path && g_str_has_prefix(path, "/bytes/")) size = std::strtoull(path + 7, nullptr, 10);
    if (path && g_str_has_prefix(path, "/range/")) {
        char* end = nullptr;
        const std::size_t whole = std::strtoull(path + 7, &end, 10);
        offset = end && *end == '/' ? std::strtoull(end + 1, nullptr, 10) : whole;
        size = offset < whole ? std::min(whole - offset, part_size) : 0;
    }
    if (offset > g_bytes_get_size(pattern) || size > g_bytes_get_size(pattern) - offset) size = offset = 0;
    GBytes* body = g_bytes_new_from_bytes(pattern, offset, size);
    answer(request, body);
    g_bytes_unref(body);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        g_printerr("usage: %s URL [MAX_BYTES]\n", argv[0]);
        return 64;
    }
    gtk_init();
    const std::size_t max = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : std::size_t(64) << 20;
    auto* bytes = static_cast<unsigned char*>(g_malloc(max ? max : 1));
    for (std::size_t i = 0; i < max; ++i) bytes[i] = static_cast<unsigned char>(i % 251);
    pattern = g_bytes_new_take(bytes, max);

    register_floor_scheme(scheme, serve);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(), nullptr));
    return run_floor_window(floor_window("Bytes Floor"), view, argv[1]);
}
