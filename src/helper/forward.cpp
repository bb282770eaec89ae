#include "helper/forward.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "base/ascii.hpp"
#include "helper/curl_global.hpp"
#include "helper/helper_http_packing.hpp"
#include "helper/http_syntax.hpp"
#include "helper/peer_check.hpp"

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
    bool sized = false;          // the body buffer has been reserved
    unsigned status = 0;
    std::string body;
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
        // With the length known the body is read into one buffer that also has room for
        // the meta block, so packing the answer moves the body instead of copying it.
        if (length > 0) {
            try {
                r.body.reserve(static_cast<std::size_t>(length) + packed_meta_bound(r.headers) + r.added_meta);
            } catch (...) {
                // Without the reservation the body still grows as it arrives.
            }
        }
    }
    if (n > r.max_body - r.body.size()) return CURL_WRITEFUNC_ERROR;
    try {
        r.body.append(data, n);
    } catch (...) {
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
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

HttpAnswer forward(HttpRequest request, const ForwardLimits& limits) {
    const Uri& uri = request.uri;
    if (!uri.has_authority || uri.host != "127.0.0.1" || !uri.port || *uri.port < first_helper_port ||
        *uri.port > last_helper_port)
        return text_answer(403, refused_target_text);

    std::optional<std::string> origin;
    for (const auto& field : request.headers)
        if (field.name == "origin" && is_visible_ascii(field.value)) {
            origin = field.value;
            break;
        }

    // Only the port, path and query of the page's URL are used: the exchange is always
    // plain HTTP to the numeric loopback address, so no name is ever looked up.
    const std::string url = "http://127.0.0.1:" + std::to_string(*uri.port) + uri.path_and_query();

    if (!curl_ready()) return lost_helper("the HTTP client could not be initialised");
    Handle handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) return lost_helper("the HTTP client could not be created");
    CURL* h = handle.get();

    auto header_list = outgoing_headers(request.headers);
    if (!header_list) return text_answer(400, "max size reached");

    Receiver receiver{.handle = h,
                      .max_body = limits.max_body,
                      .added_meta = origin ? packed_meta_bound({{"access-control-allow-origin", *origin}}) : 0};
    std::array<char, CURL_ERROR_SIZE> error{};
    const std::string& method = request.method;
    const bool head = method == "HEAD";
    const bool sends_body = !request.body.empty() || is_one_of(method, {"POST", "PUT", "PATCH"});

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
    if (sends_body) {
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        set(CURLOPT_POSTFIELDS, request.body.data());
    } else if (!head) {
        set(CURLOPT_HTTPGET, 1L);
    }
    // The method goes out exactly as the page wrote it, lower case included.
    if (method != (sends_body ? "POST" : head ? "HEAD" : "GET")) set(CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!ok) return text_answer(400, describe(UriFault::invalid_format));

    const CURLcode result = curl_easy_perform(h);
    if (peer.refused) return text_answer(403, foreign_helper_text);
    if (receiver.malformed) return text_answer(502, assembly_failed_text);
    if (result == CURLE_URL_MALFORMAT) return text_answer(400, describe(UriFault::invalid_format));
    if (!receiver.head_complete) {
        if (result == CURLE_OK) return lost_helper("the helper sent no answer");
        return lost_helper(error[0] != '\0' ? std::string_view(error.data()) : curl_easy_strerror(result));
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
    if (result == CURLE_OK) answer.body = std::move(receiver.body);
    return answer;
}

}  // namespace zel::forwarding
