// Page-facing event operations. Listeners live in the page's bridge object; the
// application only checks the grant and fans emitted events out to the windows.
#include "shell/app.hpp"

namespace shell {
namespace {

// Returns the name only if it has 1 to 128 characters from the permitted set: "app:ready" passes,
// "app ready" does not.
Result<std::string> event_name(const nlohmann::json& args) {
    auto it = args.find("event");
    if (it == args.end() || !it->is_string()) return fail("invalid argument `event`: expected a string");
    auto name = it->get<std::string>();
    // Event names are kebab-case words, optionally with ':' or '/' separators.
    if (name.empty() || name.size() > 128 ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_:/") != std::string::npos)
        return fail("invalid event name");
    return name;
}

// Sends the failure itself and then skips `then`; on success the reply is left to `then`, which
// runs before this returns, so it may capture the caller's locals by reference.
void with_event(const Invocation& call, Responder& reply, auto&& then) {
    auto args = decode_arguments(call.body);
    if (!args) return reply(Reply::failure(args.error().message));
    auto name = event_name(*args);
    if (!name) return reply(Reply::failure(name.error().message));
    then(*args, *name);
}

}  // namespace

void register_event_operations(Bridge& bridge) {
    // Serves both listen and unlisten, and reads nothing but the event name, so the id sent with
    // an unlisten is ignored. The page changes its own listener table once this null answer
    // arrives.
    auto acknowledge = [](AppHandle, Invocation call, Responder reply) {
        with_event(call, reply, [&](const nlohmann::json&, const std::string&) { reply(Reply::success(nullptr)); });
    };
    bridge.add_operation("event:listen", acknowledge);
    bridge.add_operation("event:unlisten", acknowledge);
    bridge.add_operation("event:emit", [](AppHandle app, Invocation call, Responder reply) {
        with_event(call, reply, [&](const nlohmann::json& args, const std::string& name) {
            // A missing payload is emitted as null.
            app.emit(name, args.value("payload", nlohmann::json()));
            reply(Reply::success(nullptr));
        });
    });
    bridge.add_operation("event:emit-to", [](AppHandle app, Invocation call, Responder reply) {
        with_event(call, reply, [&](const nlohmann::json& args, const std::string& name) {
            auto target = args.find("target");
            if (target == args.end() || !target->is_string())
                return reply(Reply::failure("invalid argument `target`: expected a string"));
            // The name was checked before the target, so a call with both wrong reports the event.
            // Success means that emit_to returned, not that a handler ran.
            app.emit_to(target->get<std::string>(), name, args.value("payload", nlohmann::json()));
            reply(Reply::success(nullptr));
        });
    });
}

}  // namespace shell
