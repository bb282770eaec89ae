#include "shell/facilities/events.hpp"

#include "shell/app.hpp"
#include "shell/bridge/arguments.hpp"

namespace shell {
namespace {

Result<std::string> event_name(const Arguments& args) {
    auto name = args.string("event");
    if (!name) return name;
    // Event names are kebab-case words, optionally with ':' or '/' separators.
    if (name->empty() || name->size() > 128 ||
        name->find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_:/") != std::string::npos)
        return fail("invalid event name");
    return name;
}

// What an emitted event carries: any JSON value, null when the page gave none. It is
// read after the event name, so the arguments are known to be an object by then.
nlohmann::json event_payload(const Arguments& args) {
    auto payload = args.optional("payload");
    return payload && *payload ? **payload : nlohmann::json();
}

void with_event(const Invocation& call, Responder& reply, auto&& then) {
    Arguments args(call.body);
    auto name = event_name(args);
    if (!name) return reply(Reply::failure(name.error().message));
    then(args, *name);
}

}  // namespace

void register_event_operations(Bridge& bridge) {
    auto acknowledge = [](AppHandle, Invocation call, Responder reply) {
        with_event(call, reply, [&](const Arguments&, const std::string&) { reply(Reply::success(nullptr)); });
    };
    bridge.add_operation("event:listen", acknowledge);
    bridge.add_operation("event:unlisten", acknowledge);
    bridge.add_operation("event:emit", [](AppHandle app, Invocation call, Responder reply) {
        with_event(call, reply, [&](const Arguments& args, const std::string& name) {
            app.emit(name, event_payload(args));
            reply(Reply::success(nullptr));
        });
    });
    bridge.add_operation("event:emit-to", [](AppHandle app, Invocation call, Responder reply) {
        with_event(call, reply, [&](const Arguments& args, const std::string& name) {
            auto target = args.string("target");
            if (!target) return reply(Reply::failure(target.error().message));
            app.emit_to(*target, name, event_payload(args));
            reply(Reply::success(nullptr));
        });
    });
}

}  // namespace shell
