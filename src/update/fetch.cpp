#include "update/fetch.hpp"

#include <curl/curl.h>

#include <fstream>
#include <functional>
#include <memory>

#include "helper/curl_global.hpp"
#include "platform/files.hpp"
#include "platform/utf8_path.hpp"

namespace zel {
namespace {

// A transfer that stops for this long is given up, whatever the overall limit says.
constexpr long stall_seconds = 60;
constexpr long connect_seconds = 30;

struct Sink {
    std::uint64_t max_bytes = 0;
    std::uint64_t received = 0;
    bool too_large = false;
    std::function<bool(const char*, std::size_t)> write;
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* target) {
    auto& sink = *static_cast<Sink*>(target);
    std::size_t n = size * count;
    if (sink.received + n > sink.max_bytes) {
        sink.too_large = true;
        return 0;  // ends the transfer with an error
    }
    sink.received += n;
    return sink.write(data, n) ? n : 0;
}

base::Result<void> fetch(const std::string& url, FetchLimits limits, Sink& sink) {
    if (!curl_ready()) return base::fail("the HTTP client cannot start");
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return base::fail("the HTTP client cannot start");
    CURL* e = easy.get();
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // https and nothing else, for the request and for a proxy's tunnel alike; a redirect
    // is an answer like any other that is not 200, so it is never followed.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // No CURLOPT_PROXY: libcurl then takes the proxy from the usual variables, and uses
    // none when the user set none.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, connect_seconds);
    curl_easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(limits.time_limit.count()));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, stall_seconds);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    sink.max_bytes = limits.max_bytes;

    CURLcode code = curl_easy_perform(e);
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) return base::fail(url + ": the answer is too large");
    if (code != CURLE_OK) return base::fail(url + ": " + (error[0] ? error : curl_easy_strerror(code)));
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return base::fail(url + ": the server answered " + std::to_string(status));
    return {};
}

}  // namespace

base::Result<std::string> fetch_text(const std::string& url, FetchLimits limits) {
    std::string body;
    Sink sink{.write = [&body](const char* data, std::size_t n) {
        body.append(data, n);
        return true;
    }};
    ZEL_TRY(fetch(url, limits, sink));
    return body;
}

base::Result<void> fetch_to_file(const std::string& url, const std::filesystem::path& file, FetchLimits limits) {
    // The file is made first and opened after: mingw's C++ library cannot open a wide path
    // with std::ios::noreplace at all (the open fails whatever is there).
    ZEL_TRY(platform::create_new_file(file));
    std::ofstream out(file, std::ios::binary | std::ios::out);
    if (!out) return base::fail("cannot open " + platform::path_to_utf8(file));
    Sink sink{.write = [&out](const char* data, std::size_t n) {
        out.write(data, static_cast<std::streamsize>(n));
        return static_cast<bool>(out);
    }};
    ZEL_TRY(fetch(url, limits, sink));
    out.close();
    if (!out) return base::fail("cannot write " + platform::path_to_utf8(file));
    return {};
}

}  // namespace zel
