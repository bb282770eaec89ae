#include "helper/curl_transfer.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <map>
#include <memory>

#include "platform/readiness.hpp"

namespace zel {
namespace {

// The multi handle of one transfer, and the socket watches and timer it asked for. Every
// call into libcurl for this transfer happens on its strand, so its callbacks never run
// at the same time, whichever of the runtime's threads runs them. Each transfer has a
// multi handle of its own: exchanges share nothing, as each has its own connection.
// Whom to tell the result: the awaiting coroutine's handler, which can only be moved.
// Written out rather than held in std::move_only_function, which not every standard
// library the sources build with has yet.
struct Done {
    virtual ~Done() = default;
    virtual void operator()(CURLcode result) = 0;
};

template <class Handler>
struct DoneWith final : Done {
    explicit DoneWith(Handler h) : handler(std::move(h)) {}
    void operator()(CURLcode result) override { handler(result); }
    Handler handler;
};

class Transfer : public std::enable_shared_from_this<Transfer> {
public:
    Transfer(const asio::any_io_executor& executor, CURL* easy)
        : strand_(asio::make_strand(executor)), timer_(strand_), easy_(easy) {}

    ~Transfer() {
        // Reached without finish() only when the event loop went away with waits still
        // queued: what libcurl owns is released before libcurl closes it.
        for (auto& [s, w] : watches_) forget(*w);
        if (multi_) curl_multi_cleanup(multi_);
        if (added_) clear_socket_callbacks();
    }

    void start(std::unique_ptr<Done> done) {
        done_ = std::move(done);
        asio::post(strand_, [self = shared_from_this()] { self->begin(); });
    }

private:
    using Socket = asio::ip::tcp::socket;

    // A socket libcurl asked us to watch. Its connections' sockets are opened here, as
    // Asio sockets (on_open_socket), so that the reactor of either system can wait on
    // them: epoll on Linux, and on Windows the completion port, which can only wait on
    // a socket that Asio itself associated with it. Such a socket is closed when libcurl
    // says so (on_close_socket). One libcurl made itself (the threaded resolver's wake-up
    // pair) is adopted for the waits and released, never closed, when libcurl is done
    // with it.
    struct Watch {
        std::shared_ptr<Socket> socket;
        bool adopted = false;
        int wanted = 0;
        bool reading = false;
        bool writing = false;
        bool gone = false;
    };

    void begin() {
        multi_ = curl_multi_init();
        if (!multi_) return finish(CURLE_OUT_OF_MEMORY);
        bool ok = curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &on_open_socket) == CURLE_OK &&
                  curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, static_cast<void*>(this)) == CURLE_OK &&
                  curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETFUNCTION, &on_close_socket) == CURLE_OK &&
                  curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETDATA, static_cast<void*>(this)) == CURLE_OK &&
                  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &on_socket) == CURLM_OK &&
                  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, static_cast<void*>(this)) == CURLM_OK &&
                  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &on_timer) == CURLM_OK &&
                  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, static_cast<void*>(this)) == CURLM_OK;
        if (!ok) {
            clear_socket_callbacks();
            return finish(CURLE_FAILED_INIT);
        }
        // Adding the transfer sets its first timer, which starts it.
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
            clear_socket_callbacks();
            return finish(CURLE_FAILED_INIT);
        }
        added_ = true;
    }

    // The easy handle is the caller's and may be used again without us: it must not call
    // into this transfer once it is over.
    void clear_socket_callbacks() {
        curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, nullptr);
        curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, nullptr);
        curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETFUNCTION, nullptr);
        curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETDATA, nullptr);
    }

    // libcurl asks for a socket for a connection. Only TCP over IPv4 or IPv6 is made;
    // anything else fails that connection attempt, as a system without it would.
    static curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) noexcept {
        auto& self = *static_cast<Transfer*>(user);
        if (purpose != CURLSOCKTYPE_IPCXN || address->socktype != SOCK_STREAM) return CURL_SOCKET_BAD;
        if (address->family != AF_INET && address->family != AF_INET6) return CURL_SOCKET_BAD;
        try {
            auto socket = std::make_shared<Socket>(self.strand_);
            asio::error_code error;
            (void)socket->open(address->family == AF_INET ? asio::ip::tcp::v4() : asio::ip::tcp::v6(), error);
            if (error) return CURL_SOCKET_BAD;
            const curl_socket_t s = socket->native_handle();
            self.sockets_[s] = std::move(socket);
            return s;
        } catch (...) {
            return CURL_SOCKET_BAD;
        }
    }

    // libcurl is done with a connection's socket. It said so to the watches before
    // (CURL_POLL_REMOVE); a watch still there is dropped all the same, as the next socket
    // libcurl opens may get the same number.
    static int on_close_socket(void* user, curl_socket_t s) noexcept {
        auto& self = *static_cast<Transfer*>(user);
        if (auto w = self.watches_.find(s); w != self.watches_.end()) {
            forget(*w->second);
            self.watches_.erase(w);
        }
        auto it = self.sockets_.find(s);
        if (it == self.sockets_.end()) return 1;  // not one of ours: never closed by us
        asio::error_code error;
        (void)it->second->close(error);
        self.sockets_.erase(it);
        return error ? 1 : 0;
    }

    // libcurl calls these from inside curl_multi_socket_action or curl_multi_add_handle,
    // so they only arrange what happens next and never call back into libcurl.
    static int on_socket(CURL*, curl_socket_t s, int what, void* user, void*) noexcept {
        auto& self = *static_cast<Transfer*>(user);
        try {
            self.watch(s, what);
            return 0;
        } catch (...) {
            return -1;  // libcurl fails the transfer
        }
    }

    static int on_timer(CURLM*, long timeout_ms, void* user) noexcept {
        auto& self = *static_cast<Transfer*>(user);
        try {
            self.set_timer(timeout_ms);
            return 0;
        } catch (...) {
            return -1;
        }
    }

    void watch(curl_socket_t s, int what) {
        // What libcurl asks while it closes down after the end is not waited for: the
        // watches are gone, and its sockets with them.
        if (finished_) return;
        if (what == CURL_POLL_REMOVE) {
            if (auto it = watches_.find(s); it != watches_.end()) {
                forget(*it->second);
                watches_.erase(it);
            }
            return;
        }
        auto& entry = watches_[s];
        if (!entry) {
            entry = std::make_shared<Watch>();
            if (auto own = sockets_.find(s); own != sockets_.end()) {
                entry->socket = own->second;
            } else {
                entry->socket = std::make_shared<Socket>(strand_);
                entry->adopted = true;
                // The protocol only tells Asio how to treat the socket; for waiting on
                // it any will do.
                entry->socket->assign(asio::ip::tcp::v4(), s);
            }
        }
        entry->wanted = what;
        arm(s, entry);
    }

    static void forget(Watch& w) {
        if (w.gone) return;
        w.gone = true;
        // Cancels the waits; libcurl closes the socket itself, through on_close_socket
        // when it is one of ours.
        asio::error_code ignored;
        if (w.adopted)
            (void)w.socket->release(ignored);
        else
            (void)w.socket->cancel(ignored);
    }

    void set_timer(long timeout_ms) {
        if (timeout_ms < 0) {
            timer_.cancel();
            return;
        }
        timer_.expires_after(std::chrono::milliseconds(timeout_ms));
        timer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
            if (!error) self->act(CURL_SOCKET_TIMEOUT, 0);
        });
    }

    void arm(curl_socket_t s, const std::shared_ptr<Watch>& w) {
        const bool want_in = (w->wanted & CURL_POLL_IN) != 0;
        const bool want_out = (w->wanted & CURL_POLL_OUT) != 0;
        if (want_in && !w->reading) wait(s, w, Socket::wait_read, &Watch::reading, CURL_CSELECT_IN);
        if (want_out && !w->writing) wait(s, w, Socket::wait_write, &Watch::writing, CURL_CSELECT_OUT);
        // The reactor reports readiness as it changes. A socket that was already ready
        // before its wait was queued (libcurl may leave data unread after a batch of
        // reads, and another thread may see the change first) would otherwise wait for a
        // change that never comes, so it is looked at once now.
        auto now = platform::ready_now(s);
        int events = 0;
        if (!now) events = CURL_CSELECT_ERR;
        else events = (want_in && now->readable ? CURL_CSELECT_IN : 0) | (want_out && now->writable ? CURL_CSELECT_OUT : 0);
        if (events)
            asio::post(strand_, [self = shared_from_this(), s, w, events] {
                if (!w->gone) self->act(s, events);
            });
    }

    void wait(curl_socket_t s, const std::shared_ptr<Watch>& w, Socket::wait_type type, bool Watch::*pending,
              int event) {
        w.get()->*pending = true;
        w->socket->async_wait(type, [self = shared_from_this(), s, w, pending, event](const asio::error_code& error) {
            w.get()->*pending = false;
            if (w->gone || error == asio::error::operation_aborted) return;
            self->act(s, error ? CURL_CSELECT_ERR : event);
            if (!w->gone && !self->finished_) self->arm(s, w);
        });
    }

    void act(curl_socket_t s, int events) {
        if (finished_) return;
        int running = 0;
        if (curl_multi_socket_action(multi_, s, events, &running) != CURLM_OK) return finish(CURLE_FAILED_INIT);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) return finish(message->data.result);
    }

    void finish(CURLcode result) {
        if (finished_) return;
        finished_ = true;
        timer_.cancel();
        if (added_) curl_multi_remove_handle(multi_, easy_);
        for (auto& [s, w] : watches_) forget(*w);
        watches_.clear();
        if (multi_) {
            // Closes the connections this transfer left open, through on_close_socket.
            curl_multi_cleanup(multi_);
            multi_ = nullptr;
        }
        if (added_) clear_socket_callbacks();
        added_ = false;
        auto done = std::move(done_);
        (*done)(result);
    }

    asio::strand<asio::any_io_executor> strand_;
    asio::steady_timer timer_;
    CURL* easy_;
    CURLM* multi_ = nullptr;
    bool added_ = false;
    bool finished_ = false;
    // The sockets opened for libcurl's connections, until libcurl closes them. A watch
    // shares its socket, so a wait still queued when libcurl closes it ends on an object
    // that is still there.
    std::map<curl_socket_t, std::shared_ptr<Socket>> sockets_;
    std::map<curl_socket_t, std::shared_ptr<Watch>> watches_;
    std::unique_ptr<Done> done_;
};

}  // namespace

asio::awaitable<CURLcode> perform_transfer(CURL* easy) {
    auto executor = co_await asio::this_coro::executor;
    auto initiation = [executor, easy](auto handler) {
        auto transfer = std::make_shared<Transfer>(executor, easy);
        auto resume = [handler = std::move(handler)](CURLcode result) mutable {
            // The awaiting coroutine resumes on its own executor, not inside the strand.
            auto resume_on = asio::get_associated_executor(handler);
            asio::post(resume_on, [handler = std::move(handler), result]() mutable { std::move(handler)(result); });
        };
        transfer->start(std::make_unique<DoneWith<decltype(resume)>>(std::move(resume)));
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(CURLcode)>(initiation,
                                                                                         asio::use_awaitable);
}

}  // namespace zel
