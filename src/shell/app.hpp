#pragma once
// The application: assembly (facilities in order, managed state, a set-up routine), the
// handle every routine and thread keeps a copy of, and the event loop.
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/bridge.hpp"
#include "shell/bridge/permissions.hpp"
#include "shell/embedded.hpp"
#include "shell/error.hpp"
#include "shell/facility.hpp"
#include "shell/state.hpp"
#include "shell/window.hpp"

namespace runtime {
class Runtime;
}

namespace shell {

namespace detail {
struct AppCore;
}

struct AppOptions {
    std::string id;                             // reverse-DNS application id
    std::string name;                           // product name shown to people
    std::string version;
    std::string package_kind;                   // how the application was delivered; "" when not told
    std::string icon_name;                      // themed icon of every window
    std::span<const EmbeddedFile> pages;        // served at local_origin()
    std::vector<std::string> args;              // the process arguments, program path first
    std::string package_name;                   // the executable's name: the installed resource folder, the windows' class
    std::size_t task_workers = 2;
};

// Cheap to copy; closures and threads keep their own copy.
class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

    // Main thread only.
    Result<Window*> create_window(WindowOptions options) const;
    Window* window(std::string_view label) const;

    template <class T>
    bool manage(T value) const {
        return states().manage(std::move(value));
    }
    template <class T, class... Args>
    bool emplace(Args&&... args) const {
        return states().emplace<T>(std::forward<Args>(args)...);
    }
    template <class T>
    T* state() const {
        return states().get<T>();
    }
    template <class F>
    std::shared_ptr<F> facility() const {
        for (const auto& f : facilities())
            if (auto typed = std::dynamic_pointer_cast<F>(f)) return typed;
        return nullptr;
    }

    runtime::Runtime& runtime() const;
    // The registry every page call is checked against; capabilities may be added at run time.
    PermissionRegistry& permissions() const;
    const std::vector<std::string>& args() const;
    const std::string& id() const;
    const std::string& name() const;
    const std::string& version() const;
    const std::string& package_kind() const;

    // Origin of the built-in pages, e.g. "app://localhost", and the URL of one of them.
    static std::string_view local_scheme();
    static std::string local_origin();
    static std::string local_url(std::string_view path);

    // Path service.
    Result<std::filesystem::path> app_data_dir() const;  // user data folder + id
    Result<std::filesystem::path> app_log_dir() const;   // user state folder + id + "logs"
    // Where the web views keep what a browser keeps between runs (cookies, local storage,
    // other site data): the application data folder + "web"; and their cache: the user
    // cache folder + id. Both belong to this application alone.
    Result<std::filesystem::path> web_data_dir() const;
    Result<std::filesystem::path> web_cache_dir() const;
    Result<std::filesystem::path> resource_dir() const;

    // The bridge, for facilities to add their operations while the application is built.
    Bridge& bridge() const;

    // Sends an event to the pages of every window, or of one; the payload reaches the
    // page's listeners as that JSON value. Safe from any thread. Fails, and sends
    // nothing, when the payload cannot be written as JSON (text that is not UTF-8); the
    // caller decides whether that matters.
    Result<void> emit(std::string_view event, const nlohmann::json& payload) const;
    Result<void> emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) const;

    // Ends the event loop; the process then exits with `code`. Asked while the
    // application is built, it stops the building (see Builder::build).
    void exit(int code) const;

private:
    StateRegistry& states() const;
    const std::vector<std::shared_ptr<Facility>>& facilities() const;
    std::shared_ptr<detail::AppCore> core_;
};

class App {
public:
    explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
    AppHandle handle() const { return AppHandle(core_); }
    // Runs the event loop until exit is requested; returns the exit code.
    int run();

private:
    std::shared_ptr<detail::AppCore> core_;
};

class Builder {
public:
    explicit Builder(AppOptions options);
    ~Builder();
    Builder(Builder&&) noexcept;

    // Facilities initialise in the order they are registered.
    Builder& facility(std::shared_ptr<Facility> facility);
    template <class T>
    Builder& manage(T value) {
        handle().manage(std::move(value));
        return *this;
    }
    // Same as manage(), constructing the value in place (for types holding a mutex).
    template <class T, class... Args>
    Builder& emplace(Args&&... args) {
        handle().emplace<T>(std::forward<Args>(args)...);
        return *this;
    }
    Builder& setup(std::function<Result<void>(AppHandle)> routine);
    Builder& permissions(std::shared_ptr<PermissionRegistry> registry);
    // The application's commands, checked by the bridge's gate and then dispatched.
    Builder& commands(std::vector<std::string> names, std::vector<std::string> raw_body_names, Dispatcher dispatcher);
    // Commands among the byte-taking ones that accept a large body in a file.
    Builder& file_body_commands(std::vector<std::string> names);

    // Opens the display, initialises the facilities in order, then runs the set-up
    // routine. Any failure is returned; nothing has been shown when it is. When a
    // facility asks for the exit while it initialises, the rest is skipped and run()
    // returns that exit code at once.
    Result<App> build();

private:
    AppHandle handle() const { return AppHandle(core_); }
    std::shared_ptr<detail::AppCore> core_;
    std::function<Result<void>(AppHandle)> setup_;
};

}  // namespace shell
