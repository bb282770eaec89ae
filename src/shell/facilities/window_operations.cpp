#include "shell/facilities/window_operations.hpp"

#include <cmath>

#include "shell/app.hpp"

namespace shell {
namespace {

// Runs `answer` on the window whose page called. The label comes from the transport,
// never from the page, so a page only ever reaches its own window.
template <class Answer>
OperationHandler on_calling_window(Answer answer) {
    return [answer](AppHandle app, Invocation call, Responder reply) {
        Window* window = app.window(call.window);
        if (!window) return reply(Reply::failure("the calling window is gone"));
        reply(Reply::success(answer(*window)));
    };
}

}  // namespace

void register_window_operations(Bridge& bridge) {
    bridge.add_operation("window:is-visible", on_calling_window([](Window& w) { return nlohmann::json(w.visible()); }));
    bridge.add_operation("window:is-focused", on_calling_window([](Window& w) { return nlohmann::json(w.focused()); }));
    bridge.add_operation("window:is-maximized",
                         on_calling_window([](Window& w) { return nlohmann::json(w.maximized()); }));
    bridge.add_operation("window:is-minimized",
                         on_calling_window([](Window& w) { return nlohmann::json(w.minimized()); }));
    bridge.add_operation("window:title", on_calling_window([](Window& w) { return nlohmann::json(w.title()); }));
    bridge.add_operation("window:inner-size", on_calling_window([](Window& w) {
        // Pages measure in physical pixels, as the screen does.
        Size logical = w.inner_size();
        double scale = w.scale_factor();
        return nlohmann::json{{"width", std::lround(logical.width * scale)},
                              {"height", std::lround(logical.height * scale)}};
    }));
    bridge.add_operation("window:scale-factor",
                         on_calling_window([](Window& w) { return nlohmann::json(w.scale_factor()); }));
    bridge.add_operation("window:toggle-maximize", on_calling_window([](Window& w) {
        w.toggle_maximize();
        return nlohmann::json();
    }));
    // The application alone decides where its window is and whether it shows.
    for (const char* name : {"window:set-size", "window:show", "window:hide", "window:close"})
        bridge.add_refused_operation(name);
}

}  // namespace shell
