#include "shell/win32/bridge_transport.hpp"

#include <limits>
#include <optional>
#include <string>

#include "shell/app_core.hpp"
#include "shell/bridge/body_parts.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/bridge/file_body.hpp"
#include "shell/bridge/transport.hpp"
#include "shell/main_thread.hpp"
#include "shell/win32/read_stream.hpp"

namespace shell::detail::win32 {
namespace {

// What the transport keeps between requests: large bodies on their way in or out in
// parts, for every window of the process, as on Linux. Main thread only.
struct Context {
    PartTransfers parts;
    UINT_PTR purge_timer = 0;

    // While parts are kept, a timer drops those no page came back for, so the file of an
    // answer whose page went away does not outlive it for long.
    void watch_parts() {
        if (purge_timer || parts.empty()) return;
        purge_timer = SetTimer(nullptr, 0, 2000, [](HWND, UINT, UINT_PTR, DWORD) {
            Context& self = context();
            self.parts.purge(PartTransfers::Clock::now());
            if (!self.parts.empty()) return;
            KillTimer(nullptr, self.purge_timer);
            self.purge_timer = 0;
        });
    }

    static Context& context() {
        static Context shared;
        return shared;
    }
};

std::string header(ICoreWebView2HttpRequestHeaders* headers, const wchar_t* name) {
    BOOL has = FALSE;
    if (!headers || FAILED(headers->Contains(name, &has)) || !has) return {};
    CoString value;
    if (FAILED(headers->GetHeader(name, value.out()))) return {};
    return value.utf8();
}

// The engine's request for one call, held (through its deferral) until the call's answer
// is finished. The engine's objects belong to the main thread, so an answer is sent and
// dropped there; the deferral is completed whichever way the call ended.
class Answer {
public:
    Answer(ComPtr<ICoreWebView2Environment> environment, ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args,
           std::string origin)
        : environment_(std::move(environment)), args_(std::move(args)), origin_(std::move(origin)) {
        args_->GetDeferral(&deferral_);
    }
    Answer(Answer&&) = default;
    Answer& operator=(Answer&&) = default;
    ~Answer() {
        // An answer dropped unsent (the application closing) still lets the engine go on.
        if (deferral_) deferral_->Complete();
    }

    // Answers kept in a file and larger than a part are then handed over in parts.
    void in_parts(std::string window) {
        parts_allowed_ = true;
        window_ = std::move(window);
    }

    void send(Reply reply, const HeaderList& extra = {}) {
        std::string parts;
        if (reply.file && parts_allowed_ && reply.file->size > body_part_size) {
            Context& context = Context::context();
            const std::uint64_t size = reply.file->size;
            auto id = context.parts.keep_answer(part_owner(origin_, window_), std::move(*reply.file),
                                                PartTransfers::Clock::now());
            reply.file.reset();
            if (id) {
                parts = *id + " " + std::to_string(size);
                context.watch_parts();
            } else {
                reply = Reply::failure(id.error().message);
            }
        }
        ComPtr<IStream> stream = reply.file ? file_stream(std::move(*reply.file)) : memory_stream(std::move(reply.body));
        HeaderList headers = answer_headers(origin_);
        headers.emplace_back("Content-Type", reply.content_type);
        if (!parts.empty()) {
            headers.emplace_back(parts_header, parts);
            headers.emplace_back("Access-Control-Expose-Headers", parts_header);
        }
        headers.insert(headers.end(), extra.begin(), extra.end());
        std::string text;
        for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
        ComPtr<ICoreWebView2WebResourceResponse> response;
        if (SUCCEEDED(environment_->CreateWebResourceResponse(stream.Get(), reply.status, L"", wide(text).c_str(),
                                                              &response)))
            args_->put_Response(response.Get());
        if (deferral_) deferral_->Complete();
        deferral_.Reset();
    }

private:
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args_;
    ComPtr<ICoreWebView2Deferral> deferral_;
    std::string origin_;
    bool parts_allowed_ = false;
    std::string window_;
};

// The browser asks before a call that carries headers of its own (helper_http's, the
// file path of a write). Only content-type and "x-" headers are ever let through.
void answer_preflight(Answer answer, ICoreWebView2HttpRequestHeaders* headers) {
    HeaderList out{{"Access-Control-Allow-Methods", "POST"}, {"Access-Control-Max-Age", "600"}};
    if (auto allowed = preflight_allowed_headers(header(headers, L"Access-Control-Request-Headers")); !allowed.empty())
        out.emplace_back("Access-Control-Allow-Headers", allowed);
    answer.send(Reply{.status = 204, .content_type = "text/plain"}, out);
}

// Reads the request's body up to `limit` bytes into `bytes`. The engine has the whole body
// by the time it raises the event; reading stops at the limit, so a page cannot make the
// application keep more.
Result<void> read_body(IStream* body, std::size_t limit, BodyCollector& bytes) {
    if (!body) return {};
    std::string chunk(std::size_t(1) << 16, '\0');
    for (;;) {
        ULONG got = 0;
        const HRESULT result = body->Read(chunk.data(), static_cast<ULONG>(chunk.size()), &got);
        if (FAILED(result)) return fail("cannot read the call");
        if (got == 0) return {};
        if (bytes.size() + got > limit)
            return fail("arguments too large (more than " + std::to_string(limit) + " bytes)");
        if (auto kept = bytes.append(std::string_view(chunk.data(), got)); !kept)
            return fail("cannot keep the call: " + kept.error().message);
    }
}

// "<bridge>/.part/<id>/<offset>": one part of an answer kept for its page (see
// body_parts.hpp). Only the page script asks for parts; like a call, the request carries
// its seal, and only the origin and window the answer was made for get it.
void answer_part(AppCore& core, Answer answer, std::string_view rest, const std::string& origin,
                 const std::string& window, ICoreWebView2HttpRequestHeaders* headers) {
    if (!core.bridge.sealed(header(headers, L"Content-Type"))) return answer.send(Reply::refused(unsealed_message()));
    auto path = parse_part_path(rest);
    if (!path) return answer.send(Reply::failure("no such part"));
    auto bytes = Context::context().parts.answer_part(part_owner(origin, window), path->id, path->offset,
                                                      PartTransfers::Clock::now());
    answer.send(bytes ? Reply::bytes(std::move(*bytes)) : Reply::failure(bytes.error().message));
}

// The path of a request to the bridge, after its authority: "/<operation>" or "/.part/…".
std::string_view path_of(std::string_view uri) {
    const auto authority = uri.find("://");
    if (authority == std::string_view::npos) return {};
    const auto path = uri.find('/', authority + 3);
    if (path == std::string_view::npos) return {};
    return uri.substr(path, uri.find_first_of("?#", path) - path);
}

void serve(const std::weak_ptr<AppCore>& weak, ICoreWebView2Environment* environment,
           ICoreWebView2WebResourceRequestedEventArgs* args, const std::string& window) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    ComPtr<ICoreWebView2HttpRequestHeaders> headers;
    if (FAILED(args->get_Request(&request)) || FAILED(request->get_Headers(&headers))) return;
    CoString uri_text, method_text;
    request->get_Uri(uri_text.out());
    request->get_Method(method_text.out());
    const std::string uri = uri_text.utf8(), method = method_text.utf8();
    // The engine sets Origin for the frame that made the request, and page code cannot
    // set or change it; without one (a navigation to the scheme, an image) nothing is
    // called, as parse_invocation refuses an empty origin.
    const std::string origin = header(headers.Get(), L"Origin");
    Answer answer(environment, args, origin);
    auto core = weak.lock();
    if (!core) return answer.send(Reply::refused("application is closing"));
    if (method == "OPTIONS") return answer_preflight(std::move(answer), headers.Get());
    if (auto path = path_of(uri); path.starts_with("/.part/"))
        return answer_part(*core, std::move(answer), path.substr(7), origin, window, headers.Get());

    auto call = parse_invocation(method, uri, origin);
    if (!call) return answer.send(Reply::refused(call.error().message));
    call->window = window;
    // Who may call what is decided before the body is touched, so a caller without a
    // grant never gets the application to read anything it sent.
    if (auto refusal = core->bridge.admit(*core->permissions, *call)) return answer.send(std::move(*refusal));
    // Only the page script's calls are read: they carry the seal in their content type.
    const std::string type = header(headers.Get(), L"Content-Type");
    if (!core->bridge.sealed(type)) return answer.send(Reply::refused(unsealed_message()));
    // The page script sends JSON arguments as text/plain and bytes as octet-stream.
    call->json = type.size() >= 10 && _strnicmp(type.c_str(), "text/plain", 10) == 0;
    ComPtr<ICoreWebView2HttpHeadersCollectionIterator> each;
    BOOL more = FALSE;
    if (SUCCEEDED(headers->GetIterator(&each)) && SUCCEEDED(each->get_HasCurrentHeader(&more))) {
        while (more) {
            CoString name, value;
            if (SUCCEEDED(each->GetCurrentHeader(name.out(), value.out()))) {
                std::string lower = name.utf8();
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (lower.starts_with("x-")) call->headers.insert_or_assign(lower, value.utf8());
            }
            if (FAILED(each->MoveNext(&more))) break;
        }
    }
    const std::size_t limit = core->bridge.body_limit(call->operation);
    // One part of a larger body (see body_parts.hpp); the call sees the whole body only.
    std::optional<PartHeader> part;
    if (auto found = call->headers.find("x-zel-part"); found != call->headers.end()) {
        part = parse_part_header(found->second);
        call->headers.erase(found);
        if (!part) return answer.send(Reply::failure("malformed part of a call"));
    }
    answer.in_parts(window);
    // JSON text is parsed whole in any case, so only bytes go to a file.
    const bool to_file = !call->json && core->bridge.takes_file_bodies(call->operation);
    const std::size_t threshold = to_file ? file_body_threshold : std::numeric_limits<std::size_t>::max();
    // A part is read into memory whole, so no request reads more than a part.
    const std::size_t read_limit = part ? std::min(limit, body_part_size) : limit;
    BodyCollector bytes(part ? std::numeric_limits<std::size_t>::max() : threshold);
    ComPtr<IStream> body;
    request->get_Content(&body);
    if (auto read = read_body(body.Get(), read_limit, bytes); !read) return answer.send(Reply::failure(read.error().message));

    if (part) {
        Context& context = Context::context();
        auto whole = context.parts.add_part(part_owner(call->origin, call->window), call->operation, *part,
                                            bytes.memory(), limit, threshold, PartTransfers::Clock::now());
        if (!whole) return answer.send(Reply::failure(whole.error().message));
        if (!*whole) {
            context.watch_parts();
            return answer.send(Reply{.status = 204, .content_type = "text/plain"});
        }
        bytes = std::move(**whole);
    }
    if (bytes.in_file()) call->body_file = std::move(bytes).take_file();
    else call->body = std::move(bytes.memory());
    Responder reply([answer = std::move(answer)](Reply r) mutable {
        // Answers may come from any thread; the engine is only touched on the main one.
        post_to_main([answer = std::move(answer), r = std::move(r)]() mutable { answer.send(std::move(r)); });
    });
    AppHandle app(core);
    // The gate was asked above, before the body was read.
    core->bridge.run(app, std::move(*call), std::move(reply));
}

}  // namespace

Result<void> attach_bridge_transport(AppCore& core, ICoreWebView2Environment* environment, ICoreWebView2* view,
                                     std::string window) {
    const std::wstring filter = wide(std::string(bridge_scheme) + "://localhost/*");
    // Requests of every kind of source: the top-level document, its frames, and workers
    // of either. A view too old for source kinds would see the top-level document's alone,
    // so it is refused rather than leaving frames without their bridge.
    auto kinds = query<ICoreWebView2_22>(ComPtr<ICoreWebView2>(view), IID_ICoreWebView2_22);
    if (!kinds)
        return fail("the WebView2 runtime is too old: it cannot hand over the requests of frames");
    if (FAILED(kinds->AddWebResourceRequestedFilterWithRequestSourceKinds(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                                                          COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)))
        return fail("cannot take the bridge's requests");
    ComPtr<ICoreWebView2Environment> held(environment);
    auto requested = handler<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler>(
        [weak = core.self, held, window = std::move(window)](ICoreWebView2*,
                                                             ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            ComPtr<ICoreWebView2WebResourceRequest> request;
            CoString uri;
            if (!args || FAILED(args->get_Request(&request)) || FAILED(request->get_Uri(uri.out()))) return S_OK;
            // The local pages' scheme comes through the same event; each handler takes its own.
            const std::string text = uri.utf8();
            const std::string prefix = std::string(bridge_scheme) + "://";
            if (text.size() < prefix.size() || _strnicmp(text.c_str(), prefix.c_str(), prefix.size()) != 0) return S_OK;
            serve(weak, held.Get(), args, window);
            return S_OK;
        });
    EventRegistrationToken token;
    if (FAILED(view->add_WebResourceRequested(requested.Get(), &token))) return fail("cannot take the bridge's requests");
    return {};
}

}  // namespace shell::detail::win32
