// The floor for the bridge benchmark: the least a GTK 4 + WebKitGTK 6.0 program must do to
// let a page call native code through a custom URI scheme. It shows the page it is given
// (the benchmark gives it the same test page the application shows, on the same https
// origin) and answers POSTs to a scheme of its own by echoing the JSON body back. The
// scheme is registered as secure and CORS-enabled like the application's, so each call is
// the same kind of request: a cross-origin POST with a small JSON body and a JSON answer.
//
//   bench_bridge_floor URL
//
// Pages find `window.__APP_SHELL__.invoke(name, args)` here too, defined at document start
// as a bare fetch, so that the very same page code times both programs. It has no
// argument checks, no grants, no worker threads and no other operations.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <string>

#include "floor_program.hpp"

namespace {

constexpr const char* scheme = "floor";

constexpr const char* invoke_script = R"js((function () {
  'use strict';
  var fetchRef = window.fetch.bind(window);
  function invoke(command, args) {
    return fetchRef('floor://localhost/' + encodeURIComponent(String(command)), {
      method: 'POST', cache: 'no-store', credentials: 'omit',
      headers: { 'content-type': 'text/plain;charset=UTF-8' },
      body: JSON.stringify(args === undefined || args === null ? {} : args)
    }).then(function (response) { return response.json(); });
  }
  Object.defineProperty(window, '__APP_SHELL__', { value: Object.freeze({ invoke: invoke }) });
})();)js";

// One call while its body is read. The engine hands over the body as a stream, which is
// read to its end without blocking the main loop, as any correct handler must.
struct Call {
    WebKitURISchemeRequest* request;  // a reference of ours
    GInputStream* body;               // ours, from the engine
    std::string origin;
    std::string text;
};

void answer(Call* call) {
    auto* body = new std::string(std::move(call->text));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    // The header set replaces the one set_content_type would make, so it names the type.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "application/json");
    // The page's origin is another one than this scheme's, so it may read the answer
    // only when the answer says so.
    if (!call->origin.empty()) soup_message_headers_append(headers, "Access-Control-Allow-Origin", call->origin.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(call->request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    g_object_unref(call->request);
    if (call->body) g_object_unref(call->body);
    delete call;
}

void read_more(Call* call) {
    g_input_stream_read_bytes_async(
        call->body, 1 << 16, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* pending = static_cast<Call*>(data);
            GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
            gsize size = 0;
            const void* bytes = chunk ? g_bytes_get_data(chunk, &size) : nullptr;
            if (size > 0) pending->text.append(static_cast<const char*>(bytes), size);
            if (chunk) g_bytes_unref(chunk);
            if (size > 0) return read_more(pending);
            if (pending->text.empty()) pending->text = "null";
            answer(pending);
        },
        call);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    auto* call = new Call{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), webkit_uri_scheme_request_get_http_body(request),
                          origin ? origin : "", {}};
    if (!call->body) {
        call->text = "null";
        return answer(call);
    }
    read_more(call);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        g_printerr("usage: %s URL\n", argv[0]);
        return 64;
    }
    gtk_init();

    register_floor_scheme(scheme, serve);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(invoke_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(),
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);

    return run_floor_window(floor_window("Bridge Floor"), view, argv[1]);
}
