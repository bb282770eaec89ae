#pragma once
// Internal: what an application handle points at, shared by the generic code and the
// toolkit backend.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "shell/bridge/bridge.hpp"

namespace shell::detail {

class Backend {
public:
    virtual ~Backend() = default;
    // Opens the display and makes the toolkit's application object, not yet registered
    // with the desktop, so that a facility may still decide how it registers.
    virtual Result<void> start(const std::shared_ptr<AppCore>& core) = 0;
    // After the facilities: registers the application with the desktop unless a facility
    // did, and prepares the web engine, so that windows can be made.
    virtual Result<void> open(const std::shared_ptr<AppCore>& core) = 0;
    virtual Result<std::unique_ptr<Window>> create_window(AppCore& core, WindowOptions options) = 0;
    virtual int run(AppCore& core) = 0;
    virtual void quit() = 0;
};

std::unique_ptr<Backend> make_backend();

Result<std::filesystem::path> resolve_resource_dir(const AppOptions& options);

// The operations every application has, whatever facilities it registers: events,
// application information, the calling window's queries, and the names of facilities'
// operations that no page is ever let through to.
void register_core_operations(Bridge& bridge);

struct AppCore {
    AppOptions options;
    StateRegistry states;
    std::vector<std::shared_ptr<Facility>> facilities;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;  // main thread only
    std::unique_ptr<runtime::Runtime> runtime;
    std::shared_ptr<PermissionRegistry> permissions;
    Bridge bridge;  // filled during assembly, read-only afterwards
    std::unique_ptr<Backend> backend;
    std::atomic<int> exit_code{0};
    // Set by the first exit request; one made while the application is built ends it
    // there (a later start that handed over to the running one).
    std::atomic<bool> exit_requested{false};
    // The core itself, for a backend that is handed it by reference (a window's creation)
    // and keeps it past the call: what it keeps must not keep the application alive.
    std::weak_ptr<AppCore> self;
};

}  // namespace shell::detail
