#include "shell/gtk/bridge_scheme.hpp"

#include <libsoup/soup.h>

#include <string>

#include "shell/app_core.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/main_thread.hpp"

namespace shell::detail {
namespace {

struct Context {
    std::weak_ptr<AppCore> core;
};

// Lets the calling origin read the answer; the bridge's own check has already run, and
// a refusal must reach the page as readable text too.
SoupMessageHeaders* answer_headers(const std::string& origin) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!origin.empty() && origin != "null") soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
    soup_message_headers_append(headers, "Vary", "Origin");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    return headers;
}

void finish(WebKitURISchemeRequest* request, const std::string& origin, Reply reply) {
    // The body is moved, never copied: a forwarded answer can be gigabytes.
    auto* body = new std::string(std::move(reply.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, reply.content_type.c_str());
    // The header set replaces what set_content_type put there, so it carries the type too.
    SoupMessageHeaders* headers = answer_headers(origin);
    soup_message_headers_replace(headers, "Content-Type", reply.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The browser asks before a call that carries headers of its own (helper_http's, the
// file path of a write). Only content-type and "x-" headers are ever let through.
void answer_preflight(WebKitURISchemeRequest* request, const char* origin, SoupMessageHeaders* headers) {
    const char* wanted = headers ? soup_message_headers_get_one(headers, "Access-Control-Request-Headers") : nullptr;
    std::string allowed;
    if (wanted) {
        gchar** names = g_strsplit(wanted, ",", -1);
        for (gchar** n = names; *n; ++n) {
            gchar* name = g_ascii_strdown(g_strstrip(*n), -1);
            if (g_strcmp0(name, "content-type") == 0 || g_str_has_prefix(name, "x-")) {
                if (!allowed.empty()) allowed += ", ";
                allowed += name;
            }
            g_free(name);
        }
        g_strfreev(names);
    }
    std::string caller = origin ? origin : "";
    GInputStream* stream = g_memory_input_stream_new();
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 0);
    webkit_uri_scheme_response_set_status(response, 204, nullptr);
    SoupMessageHeaders* out = answer_headers(caller);
    soup_message_headers_append(out, "Access-Control-Allow-Methods", "POST");
    if (!allowed.empty()) soup_message_headers_append(out, "Access-Control-Allow-Headers", allowed.c_str());
    soup_message_headers_append(out, "Access-Control-Max-Age", "600");
    webkit_uri_scheme_response_set_http_headers(response, out);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Reads the request body in chunks up to the bridge's limit, then hands the call over.
struct Pending {
    WebKitURISchemeRequest* request;
    std::shared_ptr<AppCore> core;
    Invocation call;
    GInputStream* body;  // transferred to us by the engine
    std::size_t limit;
    ~Pending() {
        if (body) g_object_unref(body);
    }
};

void dispatch(std::unique_ptr<Pending> pending) {
    WebKitURISchemeRequest* request = pending->request;
    std::string origin = pending->call.origin;
    Responder reply([request, origin](Reply r) {
        // Answers may come from any thread; the engine is only touched on the main one.
        post_to_main([request, origin, r = std::move(r)]() mutable {
            finish(request, origin, std::move(r));
            g_object_unref(request);
        });
    });
    AppHandle app(pending->core);
    pending->core->bridge.handle(app, std::move(pending->call), std::move(reply));
}

void read_more(std::unique_ptr<Pending> pending) {
    GInputStream* body = pending->body;
    g_input_stream_read_bytes_async(
        body, 1 << 16, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            GError* error = nullptr;
            GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
            if (!chunk) {
                std::string message = std::string("cannot read the call: ") + (error ? error->message : "?");
                if (error) g_error_free(error);
                finish(p->request, p->call.origin, Reply::failure(message));
                g_object_unref(p->request);
                return;
            }
            gsize size = 0;
            auto* data_ptr = static_cast<const char*>(g_bytes_get_data(chunk, &size));
            if (size == 0) {
                g_bytes_unref(chunk);
                dispatch(std::move(p));
                return;
            }
            if (p->call.body.size() + size > p->limit) {
                g_bytes_unref(chunk);
                // Stop reading at the limit: a page cannot make the application buffer more.
                finish(p->request, p->call.origin,
                       Reply::failure("arguments too large (more than " + std::to_string(p->limit) + " bytes)"));
                g_object_unref(p->request);
                return;
            }
            p->call.body.append(data_ptr, size);
            g_bytes_unref(chunk);
            read_more(std::move(p));
        },
        pending.release());
}

std::string window_label(AppCore& core, WebKitWebView* view) {
    for (const auto& [label, window] : core.windows)
        if (auto* web = dynamic_cast<WebWindow*>(window.get()); web && web->view() == view) return label;
    return {};
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto core = static_cast<Context*>(data)->core.lock();
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    if (g_strcmp0(method, "OPTIONS") == 0) return answer_preflight(request, origin, headers);

    auto call = parse_invocation(method ? method : "", webkit_uri_scheme_request_get_uri(request), origin ? origin : "");
    if (!call || !core) {
        finish(request, origin ? origin : "", Reply::refused(call ? "application is closing" : call.error().message));
        return;
    }
    call->window = window_label(*core, webkit_uri_scheme_request_get_web_view(request));
    // Who may call what is decided before the body is touched, so a caller without a
    // grant never gets the application to read anything it sent.
    AppHandle app(core);
    if (auto refusal = core->bridge.admit(app, *call)) return finish(request, call->origin, std::move(*refusal));
    // Reading a body that holds a Blob (a fetch of a Blob, a form with a file) ends the
    // process inside the engine: it resolves blob references with a registry that only
    // its web processes have. Such a body never comes from the page script, whose calls
    // carry text or bytes and the seal, so anything without the seal is refused unread.
    const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
    if (!type || !core->bridge.sealed(type)) return finish(request, call->origin, Reply::refused(unsealed_message()));
    // The page script sends JSON arguments as text/plain and bytes as octet-stream.
    call->json = g_ascii_strncasecmp(type, "text/plain", 10) == 0;
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer into) {
            gchar* lower = g_ascii_strdown(name, -1);
            if (g_str_has_prefix(lower, "x-")) static_cast<Invocation*>(into)->headers.insert_or_assign(lower, value);
            g_free(lower);
        },
        &*call);
    g_object_ref(request);
    std::size_t limit = core->bridge.body_limit(call->operation);
    auto pending = std::make_unique<Pending>(Pending{request, core, std::move(*call), nullptr, limit});
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) return dispatch(std::move(pending));
    pending->body = body;  // ours: the engine hands over a new reference
    read_more(std::move(pending));
}

}  // namespace

void register_bridge_scheme(WebKitWebContext* context, std::shared_ptr<AppCore> core) {
    webkit_web_context_register_uri_scheme(context, bridge_scheme, serve, new Context{core},
                                           [](gpointer p) { delete static_cast<Context*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, bridge_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, bridge_scheme);
}

}  // namespace shell::detail
