/*
 * Answers a page's questions about the application by wrapping small getters, each a function of
 * the application handle, into bridge operations that ignore the call's body and reply at once
 * with JSON.
 */
#include "shell/facilities/app_info.hpp"

#include "shell/app.hpp"

namespace shell {
namespace {

// Every answer here is a fact fixed when the application was built; none takes arguments.
template <class Answer>
OperationHandler answering(Answer answer) {
    // The getter is captured by value, because the temporary passed in is gone when the operation
    // runs.
    return [answer](AppHandle app, Invocation, Responder reply) { reply(Reply::success(answer(app))); };
}

}  // namespace

void register_app_info_operations(Bridge& bridge) {
    bridge.add_operation("app:name", answering([](const AppHandle& app) { return nlohmann::json(app.name()); }));
    bridge.add_operation("app:version", answering([](const AppHandle& app) { return nlohmann::json(app.version()); }));
    bridge.add_operation("app:identifier", answering([](const AppHandle& app) { return nlohmann::json(app.id()); }));
    // An empty package kind is answered as null, so a page can tell it from a real one.
    bridge.add_operation("app:package-kind", answering([](const AppHandle& app) {
        return app.package_kind().empty() ? nlohmann::json() : nlohmann::json(app.package_kind());
    }));
    bridge.add_operation("app:shell-version",
                         answering([](const AppHandle&) { return nlohmann::json(std::string(shell_version)); }));
}

}  // namespace shell
