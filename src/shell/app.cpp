#include "shell/app.hpp"

#include <system_error>

#include "platform/folders.hpp"
#include "shell/app_core.hpp"
#include "shell/facilities/app_info.hpp"
#include "shell/facilities/events.hpp"
#include "shell/main_thread.hpp"
#include "base/url.hpp"
#include "shell/facilities/window_operations.hpp"

namespace shell {

Result<Window*> AppHandle::create_window(WindowOptions options) const {
    if (options.label.empty()) return fail("a window needs a label");
    if (core_->windows.contains(options.label)) return fail("window " + options.label + " exists already");
    std::string label = options.label;
    auto window = core_->backend->create_window(*core_, std::move(options));
    if (!window) return base::failure_of(window);
    Window* raw = window->get();
    core_->windows.emplace(std::move(label), std::move(*window));
    return raw;
}

Window* AppHandle::window(std::string_view label) const {
    auto it = core_->windows.find(label);
    return it == core_->windows.end() ? nullptr : it->second.get();
}

runtime::Runtime& AppHandle::runtime() const { return *core_->runtime; }
PermissionRegistry& AppHandle::permissions() const { return *core_->permissions; }
const std::vector<std::string>& AppHandle::args() const { return core_->options.args; }
const std::string& AppHandle::id() const { return core_->options.id; }
const std::string& AppHandle::name() const { return core_->options.name; }
const std::string& AppHandle::version() const { return core_->options.version; }
const std::string& AppHandle::package_kind() const { return core_->options.package_kind; }
StateRegistry& AppHandle::states() const { return core_->states; }
const std::vector<std::shared_ptr<Facility>>& AppHandle::facilities() const { return core_->facilities; }

std::string_view AppHandle::local_scheme() { return "app"; }
std::string AppHandle::local_origin() { return std::string(local_scheme()) + "://localhost"; }
std::string AppHandle::local_url(std::string_view path) {
    std::string url = local_origin();
    if (!path.starts_with('/')) url += '/';
    url += path;
    return url;
}

Result<std::filesystem::path> AppHandle::app_data_dir() const {
    auto folder = platform::user_data_dir();
    if (!folder) return base::failure_of(folder);
    return *folder / core_->options.id;
}

Result<std::filesystem::path> AppHandle::app_log_dir() const {
    auto folder = platform::user_state_dir();
    if (!folder) return base::failure_of(folder);
    return *folder / core_->options.id / "logs";
}

Result<std::filesystem::path> AppHandle::web_data_dir() const {
    auto data = app_data_dir();
    if (!data) return std::unexpected(data.error());
    return *data / "web";
}

Result<std::filesystem::path> AppHandle::web_cache_dir() const {
    auto base = platform::user_cache_dir();
    if (!base) return std::unexpected(base.error());
    return *base / core_->options.id;
}

Result<std::filesystem::path> AppHandle::resource_dir() const { return detail::resolve_resource_dir(core_->options); }

Result<std::filesystem::path> detail::resolve_resource_dir(const AppOptions& options) {
    auto exe = platform::executable_path();
    if (!exe) return base::failure_of(exe);
    // Installed: <prefix>/bin/<exe> with resources in <prefix>/lib/<package>.
    // In a build tree the executable's own folder holds them.
    auto bin = exe->parent_path();
    auto installed = bin.parent_path() / "lib" / options.package_name;
    std::error_code ec;
    if (!options.package_name.empty() && std::filesystem::is_directory(installed, ec)) return installed;
    return bin;
}

Bridge& AppHandle::bridge() const { return core_->bridge; }

Result<void> AppHandle::emit(std::string_view event, const nlohmann::json& payload) const {
    return emit_to({}, event, payload);
}

Result<void> AppHandle::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) const {
    // The event name, the payload and the origin travel as JSON string literals, never
    // spliced into the script as code. A payload that cannot be written is never sent in
    // part or with replaced characters: the listeners would get a value nobody sent.
    auto payload_text = to_json_text(payload);
    if (!payload_text) return fail("event " + std::string(event) + " not sent: " + payload_text.error().message);
    auto quoted = [](std::string_view text) {
        return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    auto head = "globalThis.__zelDeliver&&globalThis.__zelDeliver(" + quoted(event) + "," + quoted(*payload_text) + ",";
    post_to_main([core = core_, label = std::string(label), head = std::move(head), quoted] {
        for (const auto& [name, window] : core->windows) {
            if (!label.empty() && name != label) continue;
            // Only a document whose origin may listen gets the event. The origin goes
            // along, and the document's bridge drops the event unless it is its own, so
            // a page that took the window's place meanwhile gets nothing either.
            auto url = base::Url::parse(window->url());
            auto origin = url ? url->origin() : std::string("null");
            if (!core->permissions->allows("event:listen", name, origin)) continue;
            window->evaluate_in_bridge_world(head + quoted(origin) + ")");
        }
    });
    return {};
}

void AppHandle::exit(int code) const {
    core_->exit_code = code;
    core_->exit_requested = true;
    core_->backend->quit();
}

void detail::register_core_operations(Bridge& bridge) {
    register_event_operations(bridge);
    register_app_info_operations(bridge);
    register_window_operations(bridge);
    // Deep-link registration and the updater are driven by the application alone; a
    // page that asks for them learns that it may not.
    bridge.add_refused_operation("deep-link:register");
    bridge.add_refused_operation("updater:check");
}

int App::run() {
    if (core_->exit_requested) return core_->exit_code.load();
    return core_->backend->run(*core_);
}

Builder::Builder(AppOptions options) : core_(std::make_shared<detail::AppCore>()) {
    core_->self = core_;
    core_->options = std::move(options);
    core_->runtime = std::make_unique<runtime::Runtime>(core_->options.task_workers);
    core_->backend = detail::make_backend();
    detail::register_core_operations(core_->bridge);
    // An application that names no permissions grants nothing to any page.
    core_->permissions = std::make_shared<PermissionRegistry>(std::vector<Permission>{}, AppHandle::local_origin());
}

Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::facility(std::shared_ptr<Facility> facility) {
    core_->facilities.push_back(std::move(facility));
    return *this;
}

Builder& Builder::permissions(std::shared_ptr<PermissionRegistry> registry) {
    core_->permissions = std::move(registry);
    return *this;
}

Builder& Builder::commands(std::vector<std::string> names, std::vector<std::string> raw_body_names,
                           Dispatcher dispatcher) {
    core_->bridge.set_commands(std::move(names), std::move(raw_body_names), std::move(dispatcher));
    return *this;
}

Builder& Builder::file_body_commands(std::vector<std::string> names) {
    core_->bridge.take_large_bodies_in_files(std::move(names));
    return *this;
}

Builder& Builder::setup(std::function<Result<void>(AppHandle)> routine) {
    setup_ = std::move(routine);
    return *this;
}

Result<App> Builder::build() {
    ZEL_TRY(core_->backend->start(core_));
    AppHandle app(core_);
    for (const auto& f : core_->facilities) {
        ZEL_TRY(f->initialise(app));
        // A facility ended the application while it was built: nothing after it starts.
        if (core_->exit_requested) return App(core_);
    }
    ZEL_TRY(core_->backend->open(core_));
    if (setup_)
        ZEL_TRY(setup_(app));
    return App(core_);
}

}  // namespace shell
