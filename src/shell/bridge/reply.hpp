#pragma once
// What the bridge sends back for one call, and the responder that sends it exactly once.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "shell/bridge/file_body.hpp"
#include "shell/bridge/json.hpp"
#include "shell/error.hpp"

namespace shell {

struct Reply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    // A body too large for the heap, handed to the page from its file; `body` is then empty.
    std::optional<FileBody> file;

    static Reply success(const nlohmann::json& value);  // 200, the value as JSON
    static Reply failure(const nlohmann::json& value);  // 400, the value as JSON
    static Reply refused(std::string_view message);     // 403, the message as a JSON string
    static Reply unknown(std::string_view message);     // 404, the message as a JSON string
    static Reply bytes(std::string body);               // 200, raw bytes
    static Reply bytes(FileBody body);                  // 200, raw bytes from a file
};

// Hands one reply to the page. Every call gets exactly one: a second reply is ignored,
// and a responder dropped without replying answers with a failure itself.
class Responder {
public:
    explicit Responder(std::move_only_function<void(Reply)> send) : send_(std::move(send)) {}
    Responder(Responder&& other) noexcept : send_(std::exchange(other.send_, nullptr)) {}
    Responder& operator=(Responder&&) = delete;
    Responder(const Responder&) = delete;
    ~Responder();

    void operator()(Reply reply);
    bool answered() const { return !send_; }

private:
    std::move_only_function<void(Reply)> send_;
};

}  // namespace shell
