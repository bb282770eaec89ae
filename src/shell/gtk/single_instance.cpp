// Single instance on the desktop: the application's GApplication owns its identifier on
// the session bus. A start that finds the name taken sends its command line (with its
// working folder, and the start-up notification the launcher gave it, so the running
// copy may take the focus) to the owner through the command-line hand-over of GLib, and
// ends. Taking a bus name is atomic, so of two starts at the same moment exactly one
// becomes the running copy, whatever the timing.
#include "shell/facilities/single_instance.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <optional>

#include "shell/app.hpp"
#include "shell/gtk/handles.hpp"

namespace shell {
namespace {

using detail::GErrorPtr;
using detail::GStrvPtr;

class GtkSingleInstance final : public SingleInstance {
public:
    explicit GtkSingleInstance(Callback on_second_start) : SingleInstance(std::move(on_second_start)) {}

    Result<void> initialise(AppHandle& app) override {
        GApplication* application = g_application_get_default();
        if (!application) return fail("single instance: the application has not been made yet");
        if (g_application_get_is_registered(application))
            return fail("single instance: the application was registered before it could be made unique");
        // The running instance answers the hand-overs with this handle. The facility and
        // the application it belongs to end together, with the process.
        app_ = app;
        g_application_set_flags(application, GApplicationFlags((g_application_get_flags(application) &
                                                                ~G_APPLICATION_NON_UNIQUE) |
                                                               G_APPLICATION_HANDLES_COMMAND_LINE));
        g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), this);

        GErrorPtr error;
        if (!g_application_register(application, nullptr, error.out())) {
            // The name is held, but its owner did not answer (it hangs, or is ending).
            // This start has nowhere to go and nothing to do: it ends like one that
            // handed over.
            std::fprintf(stderr, "%s runs already but did not answer: %s\n", app.name().c_str(),
                         error.message("no reason given").c_str());
            app.exit(0);
            return {};
        }
        if (!g_application_get_is_remote(application)) return {};

        // GLib sends the arguments and the working folder, waits until the running copy
        // has taken them, and returns that copy's answer; this start ends with 0 whatever
        // the answer was.
        std::vector<char*> argv;
        for (const auto& arg : app.args()) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        (void)g_application_run(application, int(argv.size() - 1), argv.data());
        app.exit(0);
        return {};
    }

private:
    static int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data) {
        // The process's own command line comes through here too, when its event loop
        // starts; set-up has dealt with it already.
        if (!g_application_command_line_get_is_remote(line)) return 0;
        auto* self = static_cast<GtkSingleInstance*>(data);
        HandOver hand_over;
        int count = 0;
        GStrvPtr args(g_application_command_line_get_arguments(line, &count));
        for (int i = 0; i < count; ++i) hand_over.args.emplace_back(args.get()[i]);
        if (const char* folder = g_application_command_line_get_cwd(line)) hand_over.working_dir = folder;
        if (self->app_) self->handed_over(*self->app_, hand_over);
        return 0;
    }

    std::optional<AppHandle> app_;
};

}  // namespace

std::shared_ptr<SingleInstance> SingleInstance::create(Callback on_second_start) {
    return std::make_shared<GtkSingleInstance>(std::move(on_second_start));
}

}  // namespace shell
