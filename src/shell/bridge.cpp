/*
 * Routes a page's call by its operation name to a registered handler or, failing that, to the
 * application's dispatcher. The setters fill the name lists and the handler map; handle() is const
 * and only reads them, so they have to be complete before calls arrive. Unknown names and refused
 * calls are answered here and reach neither the handler nor the dispatcher.
 */
#include "shell/bridge.hpp"

#include <algorithm>

#include "shell/app.hpp"

namespace shell {

std::string not_allowed_message(std::string_view operation) { return "not allowed: " + std::string(operation); }
std::string unknown_operation_message(std::string_view operation) { return "unknown command: " + std::string(operation); }

void Bridge::add_operation(std::string name, OperationHandler handler, bool raw_body) {
    // The name is copied here because the next line moves it away.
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
    // Appended, not assigned: the list may already hold names that add_operation() marked.
    raw_body_.insert(raw_body_.end(), raw_body_names.begin(), raw_body_names.end());
    dispatcher_ = std::move(dispatcher);
}

std::size_t Bridge::body_limit(std::string_view operation) const {
    return std::ranges::find(raw_body_, operation) != raw_body_.end() ? max_raw_body : max_json_body;
}

void Bridge::handle(AppHandle app, Invocation call, Responder reply) const {
    auto operation = operations_.find(call.operation);
    const bool command = std::ranges::find(commands_, call.operation) != commands_.end();
    if (operation == operations_.end() && !command) {
        reply(Reply::unknown(unknown_operation_message(call.operation)));
        return;
    }
    if (!app.permissions().allows(call.operation, call.window, call.origin)) {
        reply(Reply::refused(not_allowed_message(call.operation)));
        return;
    }
    // A name that is both a registered operation and a command goes to the registered handler.
    if (operation != operations_.end()) {
        operation->second(std::move(app), std::move(call), std::move(reply));
        return;
    }
    // The dispatcher gets the call and the responder without a move, since both are needed again
    // when it returns false. It must return false only if it has not replied, or the call would be
    // answered twice.
    if (!dispatcher_ || !dispatcher_(app, call, reply))
        reply(Reply::unknown(unknown_operation_message(call.operation)));
}

}  // namespace shell
