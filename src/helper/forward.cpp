#include "helper/forward.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "base/ascii.hpp"
#include "helper/curl_global.hpp"
#include "helper/curl_transfer.hpp"
#include "helper/helper_http_packing.hpp"
#include "helper/http_syntax.hpp"
#include "helper/peer_check.hpp"
#include "platform/temporary_file.hpp"

namespace zel::forwarding {
namespace {

using Handle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::ranges::find(names, name) != names.end();
}

// What the callbacks collect while the exchange runs. The callbacks are called from inside
// libcurl, so none of them lets an exception escape: each turns one into an aborted
// transfer.
struct Receiver {
    CURL* handle = nullptr;
    std::size_t max_body = 0;
    std::size_t added_meta = 0;  // room for the header field the forwarder adds itself
    std::vector<HeaderField> headers;
    bool in_head = false;        // between a status line and the empty line after it
    bool head_complete = false;  // the head of a final (non-1xx) answer has been read
    bool malformed = false;      // a header field that cannot be part of the answer
    bool sized = false;          // the body's size has been looked at
    unsigned status = 0;
    shell::BodyCollector body = shell::BodyCollector(std::numeric_limits<std::size_t>::max());
};

// Feeds a request body kept in a file to libcurl.
struct Sender {
    const shell::FileBody* file = nullptr;
    std::uint64_t sent = 0;
};

unsigned status_of(std::string_view status_line) {
    // "HTTP/1.1 204 No Content": three digits after the first space.
    auto space = status_line.find(' ');
    if (space == std::string_view::npos || status_line.size() < space + 4) return 0;
    unsigned code = 0;
    for (char c : status_line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') return 0;
        code = code * 10 + unsigned(c - '0');
    }
    return code;
}

bool take_header_line(Receiver& r, std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new head: interim (1xx) answers leave nothing behind.
        r.headers.clear();
        r.in_head = true;
        r.head_complete = false;
        r.status = status_of(line);
        return true;
    }
    // Trailer fields after a chunked body are not part of the answer's head.
    if (!r.in_head) return true;
    if (line.empty()) {
        r.in_head = false;
        r.head_complete = r.status >= 200;
        return true;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        // An obsolete folded continuation of the previous field.
        if (r.headers.empty()) return false;
        auto more = trim(line);
        auto& value = r.headers.back().value;
        if (!more.empty()) value.append(value.empty() ? "" : " ").append(more);
        return is_valid_header_value(value);
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    auto name = line.substr(0, colon);
    auto value = trim(line.substr(colon + 1));
    if (!is_token(name) || !is_valid_header_value(value)) return false;
    r.headers.push_back({base::ascii::lowercase(name), std::string(value)});
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& r = *static_cast<Receiver*>(user);
    try {
        if (take_header_line(r, std::string_view(data, size * count))) return size * count;
    } catch (...) {
        // Out of memory while storing a field: the answer cannot be assembled.
    }
    r.malformed = true;
    return 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& r = *static_cast<Receiver*>(user);
    const std::size_t n = size * count;
    if (!r.sized) {
        r.sized = true;
        curl_off_t length = -1;
        curl_easy_getinfo(r.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // A body announced larger than the limit is not read at all.
        if (length > 0 && static_cast<std::uint64_t>(length) > r.max_body) return CURL_WRITEFUNC_ERROR;
        // Room for the meta block in front of the body, in memory or in the file, so
        // packing the answer never copies the body. With the length known, a large body
        // goes to its file from the first byte, a small one into a buffer of its size.
        try {
            r.body.reserve_in_front(packed_meta_bound(r.headers) + r.added_meta);
        } catch (...) {
            return CURL_WRITEFUNC_ERROR;
        }
        if (length > 0) r.body.expect(static_cast<std::uint64_t>(length));
    }
    if (n > r.max_body - r.body.size()) return CURL_WRITEFUNC_ERROR;
    // A body that cannot be kept (no memory, the file cannot be written) is not read on.
    if (!r.body.append(std::string_view(data, n))) return CURL_WRITEFUNC_ERROR;
    return n;
}

std::size_t on_send(char* buffer, std::size_t size, std::size_t count, void* user) noexcept {
    auto& s = *static_cast<Sender*>(user);
    const std::uint64_t left = s.file->size - s.sent;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, left));
    if (wanted == 0) return 0;
    auto got = platform::read_at(s.file->handle(), buffer, wanted, s.file->offset + s.sent);
    // A file shorter than it was said to be would leave the helper waiting for the rest.
    if (!got || *got == 0) return CURL_READFUNC_ABORT;
    s.sent += *got;
    return *got;
}

int on_rewind(void* user, curl_off_t offset, int origin) noexcept {
    auto& s = *static_cast<Sender*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > s.file->size)
        return CURL_SEEKFUNC_CANTSEEK;
    s.sent = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

// The request line and header fields as libcurl takes them. Fields the forwarder owns
// (host, connection, content-length) and one that would change the body's encoding
// (accept-encoding) are not copied; libcurl's own defaults that would alter what the
// helper receives are switched off.
std::optional<HeaderList> outgoing_headers(const std::vector<HeaderField>& fields) {
    HeaderList list(nullptr, curl_slist_free_all);
    auto append = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (!next) return false;
        list.release();
        list.reset(next);
        return true;
    };
    bool has_content_type = false, has_expect = false;
    for (const auto& field : fields) {
        if (is_one_of(field.name, {"host", "connection", "content-length", "accept-encoding"})) continue;
        has_content_type = has_content_type || field.name == "content-type";
        has_expect = has_expect || field.name == "expect";
        // "name:" with nothing after it tells libcurl to remove a field; "name;" is how
        // it sends one whose value is empty.
        bool ok = trim(field.value).empty() ? append(field.name + ";") : append(field.name + ": " + field.value);
        if (!ok) return std::nullopt;
    }
    // libcurl would otherwise announce a form encoding for every body it sends, and ask
    // for "100 Continue" before a large one.
    if (!has_content_type && !append("Content-Type:")) return std::nullopt;
    if (!has_expect && !append("Expect:")) return std::nullopt;
    return list;
}

HttpAnswer lost_helper(std::string_view description) {
    return text_answer(502, std::string(lost_helper_prefix).append(description));
}

}  // namespace

asio::awaitable<HttpAnswer> forward_async(HttpRequest request, ForwardLimits limits) {
    const Uri& uri = request.uri;
    if (!uri.has_authority || uri.host != "127.0.0.1" || !uri.port || *uri.port < first_helper_port ||
        *uri.port > last_helper_port)
        co_return text_answer(403, refused_target_text);

    std::optional<std::string> origin;
    for (const auto& field : request.headers)
        if (field.name == "origin" && is_visible_ascii(field.value)) {
            origin = field.value;
            break;
        }

    // Only the port, path and query of the page's URL are used: the exchange is always
    // plain HTTP to the numeric loopback address, so no name is ever looked up.
    const std::string url = "http://127.0.0.1:" + std::to_string(*uri.port) + uri.path_and_query();

    if (!curl_ready()) co_return lost_helper("the HTTP client could not be initialised");
    Handle handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) co_return lost_helper("the HTTP client could not be created");
    CURL* h = handle.get();

    auto header_list = outgoing_headers(request.headers);
    if (!header_list) co_return text_answer(400, "max size reached");

    Receiver receiver{.handle = h,
                      .max_body = limits.max_body,
                      .added_meta = origin ? packed_meta_bound({{"access-control-allow-origin", *origin}}) : 0};
    if (limits.file_body_above) receiver.body = shell::BodyCollector(*limits.file_body_above);
    Sender sender{.file = request.body_file ? &*request.body_file : nullptr};
    std::array<char, CURL_ERROR_SIZE> error{};
    const std::string& method = request.method;
    const bool head = method == "HEAD";
    const bool sends_body = !request.body.empty() || sender.file || is_one_of(method, {"POST", "PUT", "PATCH"});

    bool ok = true;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK; };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PATH_AS_IS, 1L);  // the helper sees "/a/../b" as the page wrote it
    set(CURLOPT_PROTOCOLS_STR, "http");
    // Proxy variables of the environment must never route a loopback exchange elsewhere.
    set(CURLOPT_PROXY, "");
    set(CURLOPT_NOPROXY, "*");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_MAXREDIRS, 0L);
    // A fresh connection for every exchange, closed at its end.
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
    set(CURLOPT_NOSIGNAL, 1L);  // many exchanges run at once on different threads
    set(CURLOPT_TIMEOUT_MS, long(limits.time_limit.count()));
    set(CURLOPT_ERRORBUFFER, error.data());
    set(CURLOPT_HTTPHEADER, header_list->get());
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&receiver));
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&receiver));
    // The page's request, pairing data included, goes only to a helper of this user.
    PeerCheck peer;
    ok = ok && check_peer_before_request(h, peer);
    // HEAD must not wait for a body; it is set before the body so that a HEAD that
    // carries one still sends it.
    if (head) set(CURLOPT_NOBODY, 1L);
    if (sender.file) {
        // Read from its file as it goes out; no postfields make libcurl ask the read
        // function, with the length announced in advance.
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sender.file->size));
        set(CURLOPT_READFUNCTION, &on_send);
        set(CURLOPT_READDATA, static_cast<void*>(&sender));
        set(CURLOPT_SEEKFUNCTION, &on_rewind);
        set(CURLOPT_SEEKDATA, static_cast<void*>(&sender));
        set(CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
    } else if (sends_body) {
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        set(CURLOPT_POSTFIELDS, request.body.data());
    } else if (!head) {
        set(CURLOPT_HTTPGET, 1L);
    }
    // The method goes out exactly as the page wrote it, lower case included.
    if (method != (sends_body ? "POST" : head ? "HEAD" : "GET")) set(CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!ok) co_return text_answer(400, describe(UriFault::invalid_format));

    const CURLcode result = co_await perform_transfer(h);
    if (peer.refused) co_return text_answer(403, foreign_helper_text);
    if (receiver.malformed) co_return text_answer(502, assembly_failed_text);
    if (result == CURLE_URL_MALFORMAT) co_return text_answer(400, describe(UriFault::invalid_format));
    if (!receiver.head_complete) {
        if (result == CURLE_OK) co_return lost_helper("the helper sent no answer");
        co_return lost_helper(error[0] != '\0' ? std::string_view(error.data()) : curl_easy_strerror(result));
    }

    HttpAnswer answer;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    answer.status = static_cast<std::uint16_t>(status > 0 && status <= 999 ? status : receiver.status);
    bool has_allow_origin = false;
    for (auto& field : receiver.headers) {
        // The page's bytes carry the whole, de-chunked body; these fields describe the
        // helper's connection, not the answer.
        if (is_one_of(field.name, {"connection", "content-length", "transfer-encoding"})) continue;
        has_allow_origin = has_allow_origin || field.name == "access-control-allow-origin";
        answer.headers.push_back(std::move(field));
    }
    if (origin && !has_allow_origin) answer.headers.push_back({"access-control-allow-origin", std::move(*origin)});
    // A body that could not be read whole (over the limit, cut off, out of time) is not
    // passed on in part; status and headers still are.
    if (result == CURLE_OK) {
        if (receiver.body.in_file()) answer.body_file = std::move(receiver.body).take_file();
        else answer.body = std::move(receiver.body.memory());
    }
    co_return answer;
}

HttpAnswer forward(HttpRequest request, const ForwardLimits& limits) {
    asio::io_context loop;
    HttpAnswer answer;
    auto exchange = [&]() -> asio::awaitable<void> { answer = co_await forward_async(std::move(request), limits); };
    asio::co_spawn(loop, exchange(), asio::detached);
    loop.run();
    return answer;
}

}  // namespace zel::forwarding
