#include "app/setup.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "app/config.hpp"
#include "app/deep_links.hpp"
#include "app/main_window.hpp"
#include "app/permissions.hpp"
#include "app/start_record.hpp"
#include "app/tray.hpp"
#include "commands/start_page.hpp"
#include "helper/spawn.hpp"
#include "platform/trial_restart.hpp"
#include "shell/facilities/deep_links.hpp"
#include "update/updater.hpp"

namespace zel {

shell::Result<void> setup_application(shell::AppHandle app, const shell::Capability& autostart) {
    // 1. The start record's path; without a data folder there is simply no record.
    LastStart last;
    if (auto folder = app.app_data_dir()) last.path = *folder / "last-start.txt";
    app.manage(std::move(last));
    app.manage(StartPage{.address = &start_url});

    // 2. Nothing parked yet.
    app.emplace<PendingDeep>();

    // 3. The main window, visible, on the start page.
    auto window = create_main_window(app);
    if (!window) return base::failure_of(window);

    // 4. Closing the window hides it (minimises it without a notification area); the
    // application lives on.
    shell::Window* main = *window;
    main->on_close_requested([app, main] { return on_close_requested(app, *main); });

    // 5. The tray icon and its menu.
    ZEL_TRY(build_tray(app));

    // 6. The updater, with the key update packages must be signed with.
    ZEL_TRY(register_updater(app, {.manifest_address = std::string(config::update_endpoint),
                                   .public_key = std::string(config::update_public_key),
                                   .product_name = std::string(config::product_name),
                                   .running_version = std::string(config::version)}));
    // 7. The update loop runs by itself on the runtime; set-up does not wait for it.
    start_update_loop(app);

    // 8. Launch at login for the app host, granted at run time.
    ZEL_TRY(app.permissions().add(autostart));

    // 9. A start at login asks for the window to stay hidden.
    const auto& args = app.args();
    if (std::ranges::find(args, "--an") != args.end()) (*window)->hide();

    // 10. The helper: started when it is installed and silent, then supervised. The
    // thread probes the network and may start a process, so it never runs here.
    try {
        std::thread([app] { helper_startup(app); }).detach();
    } catch (const std::system_error& e) {
        // The application is usable without a helper, and the page can still start
        // one through its commands, so this is not a reason to stop.
        std::fprintf(stderr, "cannot start the helper start-up thread: %s\n", e.what());
    }

    if (auto deep_links = app.facility<shell::DeepLinks>()) {
        // 11. Links that later starts hand over.
        deep_links->listen([](const shell::AppHandle& handle, const shell::StartLinks& later) {
            handle_deep_links(handle, later.links);
        });
        // 12. Links this process was started with. No page has been shown, so the one
        // that maps is parked and the start page's first question is answered with it.
        handle_deep_links(app, deep_links->start_links().links);
    }

    // 13. The window shell is up and set-up is done: when this start is the trial of an
    // update, this version stays.
    platform::report_started();
    return {};
}

}  // namespace zel
