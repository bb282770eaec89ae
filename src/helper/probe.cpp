#include "helper/probe.hpp"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "helper/curl_global.hpp"
#include "helper/peer_check.hpp"
#include "shell/bridge/json.hpp"

namespace zel {
namespace {

constexpr std::size_t port_count = last_helper_port - first_helper_port + 1;
// A health answer is a few dozen bytes; anything this large is not one, and reading it
// would only let a stranger on the port make the probe slow.
constexpr std::size_t max_health_body = 1 << 20;

struct Exchange {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy{nullptr, curl_easy_cleanup};
    std::string url;
    std::string body;
    bool finished = false;
    PeerCheck peer;
    std::optional<nlohmann::json> health;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    auto& exchange = *static_cast<Exchange*>(target);
    std::size_t n = size * count;
    if (exchange.body.size() + n > max_health_body) return 0;  // ends the transfer with an error
    exchange.body.append(data, n);
    return n;
}

bool prepare(Exchange& exchange, std::uint16_t port) {
    exchange.easy.reset(curl_easy_init());
    CURL* easy = exchange.easy.get();
    if (!easy) return false;
    exchange.url = "http://127.0.0.1:" + std::to_string(port) + "/health";
    curl_easy_setopt(easy, CURLOPT_URL, exchange.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    // An empty proxy switches proxies off whatever the environment says: the helper is
    // on this machine's loopback and nowhere else.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(helper_probe_limit.count()));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &exchange);
    // A port held by another user's program counts as silent: its answer is never asked for.
    return check_peer_before_request(easy, exchange.peer);
}

// The lowest port is the answer once it qualifies and every port below it is known not
// to; later ports do not need to finish.
enum class Verdict { undecided, found, none };
Verdict decide(const std::array<Exchange, port_count>& exchanges, std::size_t& index) {
    for (std::size_t i = 0; i < port_count; ++i) {
        if (!exchanges[i].finished) return Verdict::undecided;
        if (exchanges[i].health) {
            index = i;
            return Verdict::found;
        }
    }
    return Verdict::none;
}

}  // namespace

std::optional<nlohmann::json> helper_health(long status, std::string_view body) {
    if (status >= 400) return std::nullopt;
    auto parsed = shell::parse_json(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto app = parsed->find("app");
    if (app == parsed->end() || !app->is_string() || app->get_ref<const std::string&>() != "zel-helper")
        return std::nullopt;
    return std::move(*parsed);
}

std::optional<RunningHelper> find_running_helper() {
    // A failed set-up shows as handles that cannot be made: no helper is found then.
    curl_ready();
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
    if (!multi) return std::nullopt;
    std::array<Exchange, port_count> exchanges;
    for (std::size_t i = 0; i < port_count; ++i) {
        // A port whose request cannot even be prepared counts as silent.
        if (!prepare(exchanges[i], static_cast<std::uint16_t>(first_helper_port + i)) ||
            curl_multi_add_handle(multi.get(), exchanges[i].easy.get()) != CURLM_OK) {
            exchanges[i].easy.reset();
            exchanges[i].finished = true;
        }
    }

    std::optional<RunningHelper> result;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Exchange* exchange = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &exchange);
            if (!exchange) continue;
            exchange->finished = true;
            if (message->data.result != CURLE_OK) continue;
            long status = 0;
            curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
            exchange->health = helper_health(status, exchange->body);
        }
        std::size_t index = 0;
        auto verdict = decide(exchanges, index);
        if (verdict == Verdict::found) {
            result = RunningHelper{static_cast<std::uint16_t>(first_helper_port + index), std::move(*exchanges[index].health)};
            break;
        }
        if (verdict == Verdict::none || running == 0) break;
        if (curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr) != CURLM_OK) break;
    }

    for (auto& exchange : exchanges)
        if (exchange.easy) curl_multi_remove_handle(multi.get(), exchange.easy.get());
    return result;
}

}  // namespace zel
