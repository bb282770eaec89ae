#include "shell/gtk/bridge_scheme.hpp"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include <limits>
#include <string>

#include "platform/temporary_file.hpp"
#include "shell/app_core.hpp"
#include "shell/bridge/body_parts.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/bridge/file_body.hpp"
#include "shell/bridge/transport.hpp"
#include "shell/gtk/handles.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/main_thread.hpp"

namespace shell::detail {
namespace {

// What the scheme keeps between requests: large bodies on their way in or out in parts.
struct Context {
    std::weak_ptr<AppCore> core;
    PartTransfers parts;
    guint purge_source = 0;

    ~Context() {
        if (purge_source) g_source_remove(purge_source);
    }

    // While parts are kept, a timer drops those no page came back for, so the file of an
    // answer whose page went away does not outlive it for long.
    void watch_parts() {
        if (purge_source || parts.empty()) return;
        purge_source = g_timeout_add_seconds(
            2,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Context*>(data);
                self->parts.purge(PartTransfers::Clock::now());
                if (!self->parts.empty()) return G_SOURCE_CONTINUE;
                self->purge_source = 0;
                return G_SOURCE_REMOVE;
            },
            this);
    }
};

// The headers every answer carries (transport.hpp), as the engine takes them.
SoupMessageHeaders* soup_answer_headers(const std::string& origin) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer_headers(origin))
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    return headers;
}

// The engine's request for one call, held until the call's answer is finished. The
// engine may only be touched on the main thread, so an answer is sent and dropped there;
// the request is released when its answer is dropped, whichever way the call ended.
class Answer {
public:
    Answer(WebKitURISchemeRequest* request, std::string origin)
        : request_(GObjectPtr<WebKitURISchemeRequest>::ref(request)), origin_(std::move(origin)) {}

    // Answers kept in a file and larger than a part are then handed over in parts.
    void in_parts(Context* context, std::string window) {
        context_ = context;
        window_ = std::move(window);
    }

    void send(Reply reply) {
        std::string parts;
        if (reply.file && context_ && reply.file->size > body_part_size) {
            const std::uint64_t size = reply.file->size;
            auto id = context_->parts.keep_answer(part_owner(origin_, window_), std::move(*reply.file),
                                                  PartTransfers::Clock::now());
            reply.file.reset();
            if (id) {
                parts = *id + " " + std::to_string(size);
                context_->watch_parts();
            } else {
                reply = Reply::failure(id.error().message);
            }
        }
        if (reply.file && !platform::seek_to(reply.file->handle(), reply.file->offset))
            reply = Reply::failure("cannot read the answer back");
        auto [stream, size] = reply.file ? file_stream(std::move(*reply.file)) : memory_stream(std::move(reply.body));
        GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
        webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(reply.status), nullptr);
        webkit_uri_scheme_response_set_content_type(response.get(), reply.content_type.c_str());
        // The header set replaces what set_content_type put there, so it carries the type too.
        SoupMessageHeaders* headers = soup_answer_headers(origin_);
        soup_message_headers_replace(headers, "Content-Type", reply.content_type.c_str());
        if (!parts.empty()) {
            const std::string name(parts_header);
            soup_message_headers_append(headers, name.c_str(), parts.c_str());
            soup_message_headers_append(headers, "Access-Control-Expose-Headers", name.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);
        webkit_uri_scheme_request_finish_with_response(request_.get(), response.get());
    }

private:
    // The body is moved, never copied: a forwarded answer can be gigabytes.
    static std::pair<GObjectPtr<GInputStream>, gint64> memory_stream(std::string body) {
        auto* owned = new std::string(std::move(body));
        GBytesPtr bytes(g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                   [](gpointer p) { delete static_cast<std::string*>(p); }, owned));
        return {GObjectPtr<GInputStream>(g_memory_input_stream_new_from_bytes(bytes.get())),
                static_cast<gint64>(g_bytes_get_size(bytes.get()))};
    }

    // The engine reads the body from its file as it sends it on, from the position set
    // above. The stream keeps the file open until the engine drops it, whether the page
    // read the answer or went away before, and then the file is gone.
    static std::pair<GObjectPtr<GInputStream>, gint64> file_stream(FileBody body) {
        GObjectPtr<GInputStream> stream(g_unix_input_stream_new(body.handle(), FALSE));
        const auto size = static_cast<gint64>(body.size);
        g_object_set_data_full(G_OBJECT(stream.get()), "zel-file-body", new FileBody(std::move(body)),
                               [](gpointer p) { delete static_cast<FileBody*>(p); });
        return {std::move(stream), size};
    }

    GObjectPtr<WebKitURISchemeRequest> request_;
    std::string origin_;
    Context* context_ = nullptr;
    std::string window_;
};

// The browser asks before a call that carries headers of its own (helper_http's, the
// file path of a write). Only content-type and "x-" headers are ever let through.
void answer_preflight(WebKitURISchemeRequest* request, const char* origin, SoupMessageHeaders* headers) {
    const char* wanted = headers ? soup_message_headers_get_one(headers, "Access-Control-Request-Headers") : nullptr;
    const std::string allowed = preflight_allowed_headers(wanted ? wanted : "");
    std::string caller = origin ? origin : "";
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new());
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), 0));
    webkit_uri_scheme_response_set_status(response.get(), 204, nullptr);
    SoupMessageHeaders* out = soup_answer_headers(caller);
    soup_message_headers_append(out, "Access-Control-Allow-Methods", "POST");
    if (!allowed.empty()) soup_message_headers_append(out, "Access-Control-Allow-Headers", allowed.c_str());
    soup_message_headers_append(out, "Access-Control-Max-Age", "600");
    webkit_uri_scheme_response_set_http_headers(response.get(), out);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Reads the request body in chunks up to the bridge's limit, then hands the call over.
struct Pending {
    Answer answer;
    std::shared_ptr<AppCore> core;
    Invocation call;
    GObjectPtr<GInputStream> body;  // null when the request has none
    std::size_t limit;
    BodyCollector bytes;  // in memory, or past the threshold in a file when the operation takes one
    Context* context;
    std::optional<PartHeader> part;  // the request carries one part of the call's body
    std::size_t whole_limit = 0;     // the limit of the whole body, when it comes in parts
    std::size_t file_threshold = 0;  // where the whole body goes to a file
};

void dispatch(std::unique_ptr<Pending> pending) {
    if (pending->part) {
        Context& context = *pending->context;
        auto whole = context.parts.add_part(part_owner(pending->call.origin, pending->call.window),
                                            pending->call.operation, *pending->part,
                                            pending->bytes.memory(), pending->whole_limit, pending->file_threshold,
                                            PartTransfers::Clock::now());
        if (!whole) return pending->answer.send(Reply::failure(whole.error().message));
        if (!*whole) {
            context.watch_parts();
            return pending->answer.send(Reply{.status = 204, .content_type = "text/plain"});
        }
        pending->bytes = std::move(**whole);
    }
    if (pending->bytes.in_file()) pending->call.body_file = std::move(pending->bytes).take_file();
    else pending->call.body = std::move(pending->bytes.memory());
    Responder reply([answer = std::move(pending->answer)](Reply r) mutable {
        // Answers may come from any thread; the engine is only touched on the main one.
        post_to_main([answer = std::move(answer), r = std::move(r)]() mutable { answer.send(std::move(r)); });
    });
    AppHandle app(pending->core);
    // serve_bridge_request() asked the gate before it read the body.
    pending->core->bridge.run(app, std::move(pending->call), std::move(reply));
}

void read_more(std::unique_ptr<Pending> pending) {
    GInputStream* body = pending->body.get();
    g_input_stream_read_bytes_async(
        body, 1 << 16, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            GErrorPtr error;
            GBytesPtr chunk(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, error.out()));
            if (!chunk) return p->answer.send(Reply::failure("cannot read the call: " + error.message("?")));
            gsize size = 0;
            auto* data_ptr = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
            if (size == 0) return dispatch(std::move(p));
            // Stop reading at the limit: a page cannot make the application buffer more.
            if (p->bytes.size() + size > p->limit)
                return p->answer.send(
                    Reply::failure("arguments too large (more than " + std::to_string(p->limit) + " bytes)"));
            if (auto kept = p->bytes.append(std::string_view(data_ptr, size)); !kept)
                return p->answer.send(Reply::failure("cannot keep the call: " + kept.error().message));
            read_more(std::move(p));
        },
        pending.release());
}

std::string window_label(AppCore& core, WebKitWebView* view) {
    for (const auto& [label, window] : core.windows)
        if (auto* web = dynamic_cast<WebWindow*>(window.get()); web && web->view() == view) return label;
    return {};
}

// "<bridge>/.part/<id>/<offset>": one part of an answer kept for its page (see
// body_parts.hpp). Only the page script asks for parts; like a call, the request carries
// its seal, and only the origin and window the answer was made for get it.
void answer_part(Context& context, const std::shared_ptr<AppCore>& core, WebKitURISchemeRequest* request,
                 std::string_view rest, const std::string& origin, SoupMessageHeaders* headers) {
    Answer answer(request, origin);
    const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
    if (!core) return answer.send(Reply::refused("application is closing"));
    if (!type || !core->bridge.sealed(type)) return answer.send(Reply::refused(unsealed_message()));
    auto path = parse_part_path(rest);
    if (!path) return answer.send(Reply::failure("no such part"));
    auto window = window_label(*core, webkit_uri_scheme_request_get_web_view(request));
    auto bytes = context.parts.answer_part(part_owner(origin, window), path->id, path->offset,
                                           PartTransfers::Clock::now());
    answer.send(bytes ? Reply::bytes(std::move(*bytes)) : Reply::failure(bytes.error().message));
}

void serve_bridge_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* context = static_cast<Context*>(data);
    auto core = context->core.lock();
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    if (g_strcmp0(method, "OPTIONS") == 0) return answer_preflight(request, origin, headers);
    if (const char* path = webkit_uri_scheme_request_get_path(request); path && g_str_has_prefix(path, "/.part/"))
        return answer_part(*context, core, request, path + 7, origin ? origin : "", headers);

    auto call = parse_invocation(method ? method : "", webkit_uri_scheme_request_get_uri(request), origin ? origin : "");
    if (!call || !core)
        return Answer(request, origin ? origin : "")
            .send(Reply::refused(call ? "application is closing" : call.error().message));
    call->window = window_label(*core, webkit_uri_scheme_request_get_web_view(request));
    // Who may call what is decided before the body is touched, so a caller without a
    // grant never gets the application to read anything it sent.
    if (auto refusal = core->bridge.admit(*core->permissions, *call)) return Answer(request, call->origin).send(std::move(*refusal));
    // Reading a body that holds a Blob (a fetch of a Blob, a form with a file) ends the
    // process inside the engine: it resolves blob references with a registry that only
    // its web processes have. Such a body never comes from the page script, whose calls
    // carry text or bytes and the seal, so anything without the seal is refused unread.
    const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
    if (!type || !core->bridge.sealed(type)) return Answer(request, call->origin).send(Reply::refused(unsealed_message()));
    // The page script sends JSON arguments as text/plain and bytes as octet-stream.
    call->json = g_ascii_strncasecmp(type, "text/plain", 10) == 0;
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer into) {
            GCharPtr lower(g_ascii_strdown(name, -1));
            if (g_str_has_prefix(lower.get(), "x-"))
                static_cast<Invocation*>(into)->headers.insert_or_assign(lower.get(), value);
        },
        &*call);
    std::size_t limit = core->bridge.body_limit(call->operation);
    // One part of a larger body (see body_parts.hpp); the call sees the whole body only.
    std::optional<PartHeader> part;
    if (auto header = call->headers.find("x-zel-part"); header != call->headers.end()) {
        part = parse_part_header(header->second);
        call->headers.erase(header);
        if (!part) return Answer(request, call->origin).send(Reply::failure("malformed part of a call"));
    }
    Answer answer(request, call->origin);
    answer.in_parts(context, call->window);
    // The engine hands over a new reference to the body stream.
    GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
    // JSON text is parsed whole in any case, so only bytes go to a file.
    const bool to_file = !call->json && core->bridge.takes_file_bodies(call->operation);
    const std::size_t threshold = to_file ? file_body_threshold : std::numeric_limits<std::size_t>::max();
    // A part is read into memory whole, so no request reads more than a part.
    const std::size_t read_limit = part ? std::min(limit, body_part_size) : limit;
    BodyCollector bytes(part ? std::numeric_limits<std::size_t>::max() : threshold);
    auto pending = std::make_unique<Pending>(Pending{std::move(answer), std::move(core), std::move(*call),
                                                     std::move(body), read_limit, std::move(bytes), context,
                                                     std::move(part), limit, threshold});
    if (!pending->body) return dispatch(std::move(pending));
    read_more(std::move(pending));
}

}  // namespace

void register_bridge_scheme(WebKitWebContext* context, std::shared_ptr<AppCore> core) {
    webkit_web_context_register_uri_scheme(context, bridge_scheme, serve_bridge_request, new Context{core},
                                           [](gpointer p) { delete static_cast<Context*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, bridge_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, bridge_scheme);
}

}  // namespace shell::detail
