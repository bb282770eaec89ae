#include "shell/facilities/launch_at_login.hpp"

#include "platform/autostart.hpp"
#include "platform/folders.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"

namespace shell {
namespace {

// The command line to start is this very executable, wherever it was installed.
Result<platform::AutostartEntry> entry(platform::AutostartEntry wanted) {
    auto executable = platform::executable_path();
    if (!executable) return base::failure_of(executable);
    wanted.executable = std::move(*executable);
    return wanted;
}

Reply to_reply(const Result<void>& done) { return done ? Reply::success(nullptr) : Reply::failure(done.error().message); }
Reply to_reply(const Result<bool>& done) { return done ? Reply::success(*done) : Reply::failure(done.error().message); }

}  // namespace

Result<void> LaunchAtLogin::enable() const {
    auto wanted = entry({.id = id_, .name = name_, .args = args_, .icon = icon_, .comments = comments_});
    if (!wanted) return base::failure_of(wanted);
    return platform::enable_autostart(*wanted);
}

Result<void> LaunchAtLogin::disable() const { return platform::disable_autostart(id_); }

Result<bool> LaunchAtLogin::is_enabled() const {
    auto wanted = entry({.id = id_, .name = name_, .args = args_, .icon = icon_, .comments = comments_});
    if (!wanted) return base::failure_of(wanted);
    return platform::autostart_enabled(*wanted);
}

Result<void> LaunchAtLogin::initialise(AppHandle& app) {
    id_ = app.id();
    name_ = app.name();
    // File work leaves the main thread. The job holds the facility, which the
    // application keeps for its whole life, and the call's responder; no application
    // handle, so the pool never ends up owning the application.
    auto on_pool = [this](auto work) {
        return [this, work](AppHandle handle, Invocation, Responder reply) {
            handle.runtime().blocking_pool().post(
                [this, work, reply = std::move(reply)]() mutable { reply(to_reply(work(*this))); });
        };
    };
    app.bridge().add_operation("autostart:enable", on_pool([](const LaunchAtLogin& self) { return self.enable(); }));
    app.bridge().add_operation("autostart:disable", on_pool([](const LaunchAtLogin& self) { return self.disable(); }));
    app.bridge().add_operation("autostart:is-enabled",
                               on_pool([](const LaunchAtLogin& self) { return self.is_enabled(); }));
    return {};
}

}  // namespace shell
