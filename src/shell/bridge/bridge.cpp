/*
 * Decides whether a page's call may run and then runs it. Assembly fills the handler map and the
 * name lists, and the call path only reads them. handle() is admit() followed by run(); the two
 * are separate so that a caller can check a call without running it. The seal is a separate
 * question: admit() does not ask it, so whoever receives the request has to call sealed().
 */
#include "shell/bridge/bridge.hpp"

#include <algorithm>

#include "base/random_token.hpp"
#include "shell/app.hpp"

namespace shell {

std::string not_allowed_message(std::string_view operation) { return "not allowed: " + std::string(operation); }
std::string unknown_operation_message(std::string_view operation) { return "unknown command: " + std::string(operation); }
std::string unsealed_message() { return "refused: the call was not made through the bridge object"; }

// The token is made once and stays the same for the life of the bridge.
Bridge::Bridge() : seal_(base::random_token()) {}

bool Bridge::sealed(std::string_view content_type) const {
    // The page script writes "<type>;seal=<token>" and nothing after it; anything else is
    // not one of its calls.
    static constexpr std::string_view key = ";seal=";
    // The last marker counts, and everything after it is taken as the token, so text added behind
    // a valid token makes it fail.
    auto at = content_type.rfind(key);
    if (at == std::string_view::npos) return false;
    auto token = content_type.substr(at + key.size());
    // The loop below indexes both strings by the same position, so the lengths have to match
    // first.
    if (token.size() != seal_.size()) return false;
    // Compared without an early exit, so a page cannot time its way to the token.
    unsigned char diff = 0;
    // Each differing byte leaves bits set in `diff`, and nothing clears them again; zero at the
    // end means all bytes were equal.
    for (std::size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(token[i] ^ seal_[i]);
    return diff == 0;
}

void Bridge::add_operation(std::string name, OperationHandler handler, bool raw_body) {
    if (raw_body) raw_body_.push_back(name);
    operations_.insert_or_assign(std::move(name), std::move(handler));
}

void Bridge::add_refused_operation(std::string name) {
    // The gate refuses such a call before it gets here; should a grant ever name one by
    // mistake, the handler still refuses it.
    add_operation(std::move(name), [](AppHandle, Invocation call, Responder reply) {
        reply(Reply::refused(not_allowed_message(call.operation)));
    });
}

bool Bridge::knows(std::string_view operation) const {
    return operations_.contains(operation) || std::ranges::find(commands_, operation) != commands_.end();
}

void Bridge::set_commands(std::vector<std::string> names, std::vector<std::string> raw_body_names,
                          Dispatcher dispatcher) {
    commands_ = std::move(names);
    raw_body_.insert(raw_body_.end(), raw_body_names.begin(), raw_body_names.end());
    dispatcher_ = std::move(dispatcher);
}

std::size_t Bridge::body_limit(std::string_view operation) const {
    // A name not marked as taking raw bytes gets the JSON limit, and that includes unknown names.
    return std::ranges::find(raw_body_, operation) != raw_body_.end() ? max_raw_body : max_json_body;
}

void Bridge::take_large_bodies_in_files(std::vector<std::string> names) {
    file_body_.insert(file_body_.end(), names.begin(), names.end());
}

bool Bridge::takes_file_bodies(std::string_view operation) const {
    // Both lists must hold the name: one listed for file bodies but not as byte-taking still gets
    // false.
    return std::ranges::find(file_body_, operation) != file_body_.end() &&
           std::ranges::find(raw_body_, operation) != raw_body_.end();
}

// An empty result means the call may go ahead. The call is only read, so the caller can still move
// it into run() afterwards.
std::optional<Reply> Bridge::admit(const PermissionRegistry& permissions, const Invocation& call) const {
    if (!knows(call.operation)) return Reply::unknown(unknown_operation_message(call.operation));
    if (!permissions.allows(call.operation, call.window, call.origin))
        return Reply::refused(not_allowed_message(call.operation));
    return std::nullopt;
}

void Bridge::handle(AppHandle app, Invocation call, Responder reply) const {
    if (auto refusal = admit(app.permissions(), call)) {
        reply(std::move(*refusal));
        return;
    }
    run(std::move(app), std::move(call), std::move(reply));
}

// Makes no permission check of its own, so admit() must have passed the call first.
void Bridge::run(AppHandle app, Invocation call, Responder reply) const {
    auto operation = operations_.find(call.operation);
    if (operation != operations_.end()) {
        operation->second(std::move(app), std::move(call), std::move(reply));
        return;
    }
    // Reached for commands, which have no handler in the map. The arguments are not moved, because
    // a false return, meaning the dispatcher did not take the call, still needs the responder and
    // the operation's name.
    if (!dispatcher_ || !dispatcher_(app, call, reply))
        reply(Reply::unknown(unknown_operation_message(call.operation)));
}

}  // namespace shell
