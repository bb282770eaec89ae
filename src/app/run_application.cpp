#include "app/run_application.hpp"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "app/command_line.hpp"
#include "app/config.hpp"
#include "app/permissions.hpp"
#include "app/second_start.hpp"
#include "app/setup.hpp"
#include "app/command_table.hpp"
#include "helper/helper_state.hpp"
#include "helper/install.hpp"
#include "platform/standard_output.hpp"
#include "platform/trial_restart.hpp"
#include "shell/app.hpp"
#include "shell/facilities/deep_links.hpp"
#include "shell/facilities/dialog.hpp"
#include "shell/facilities/file_system.hpp"
#include "shell/facilities/launch_at_login.hpp"
#include "shell/facilities/opener.hpp"
#include "shell/facilities/os_info.hpp"
#include "shell/facilities/single_instance.hpp"

std::span<const shell::EmbeddedFile> zel_builtin_pages();

namespace zel {
namespace {

[[noreturn]] void cannot_run(const shell::Error& error) {
    std::fprintf(stderr, "không chạy được %.*s: %s\n", int(config::product_name.size()),
                 config::product_name.data(), error.message.c_str());
    std::exit(1);
}

}  // namespace

void run_application(int argc, char** argv) {
    // A start that is the trial of an update takes its report channel while the process
    // still has one thread (the environment is changed).
    platform::take_restart_trial();
    // Standard output may be a pipe whose reader leaves; that must not end the app.
    platform::ignore_broken_pipes();

    // `--version` and `--help`, and options the program does not know, are answered
    // before anything starts, so they work without a display and never reach a running
    // instance.
    std::vector<std::string_view> arguments(argv, argv + argc);
    if (auto answer = command_line_answer(arguments, message_language())) {
        if (answer->exit_code != 0) {
            std::fputs(answer->text.c_str(), stderr);
            std::exit(answer->exit_code);
        }
        bool written = std::fputs(answer->text.c_str(), stdout) >= 0;
        std::exit(std::fflush(stdout) == 0 && written ? 0 : 1);
    }

    // The configuration is compile-time data; only the permission registry is built here.
    // Failing to build it is failing to construct the configuration, which has an exit
    // code of its own.
    auto permissions = make_permission_registry();
    if (!permissions) {
        std::fprintf(stderr, "the configuration cannot be constructed: %s\n", permissions.error().message.c_str());
        std::exit(101);
    }
    // The run-time grant is compile-time text too; it is read before anything is shown.
    auto autostart = shell::Capability::parse(autostart_capability_text());
    if (!autostart) {
        std::fprintf(stderr, "invalid capability: %s\n", autostart.error().message.c_str());
        std::exit(1);
    }

    shell::Builder builder({
        .id = std::string(config::identifier),
        .name = std::string(config::product_name),
        .version = std::string(config::version),
        .icon_name = std::string(config::identifier),
        .pages = zel_builtin_pages(),
        .args = {argv, argv + argc},
        .package_name = std::string(config::package_name),
    });
    builder.permissions(std::move(*permissions));
    // Facilities in their fixed order. Single instance comes first: a later start hands
    // over and ends while it initialises, before any other facility starts.
    builder.facility(shell::SingleInstance::create(on_second_start));
    builder.facility(shell::LaunchAtLogin::create(
        {"--an"}, std::string(config::identifier),
        {{"", std::string(config::summary)}, {"vi", std::string(config::summary_vi)}}));
    // The record of the helper process this application starts; shared by the start-up
    // thread, the supervisor, the commands and the quit paths.
    builder.emplace<HelperProc>();
    builder.manage(HelperPackageSource{std::string(config::helper_package_address)});
    builder.facility(shell::DeepLinks::create({std::string(config::deep_link_scheme)}));
    builder.facility(shell::Opener::create());
    builder.facility(shell::OsInformation::create());
    builder.facility(shell::Dialogs::create());
    builder.facility(shell::FileSystem::create());
    std::vector<std::string> names, raw_body_names, file_body_names;
    for (const auto& row : command_table()) {
        names.emplace_back(row.name);
        if (row.raw_body) raw_body_names.emplace_back(row.name);
        if (row.file_body) file_body_names.emplace_back(row.name);
    }
    builder.commands(std::move(names), std::move(raw_body_names), dispatch_command);
    builder.file_body_commands(std::move(file_body_names));
    builder.setup([autostart = std::move(*autostart)](shell::AppHandle app) { return setup_application(app, autostart); });

    auto app = builder.build();
    if (!app) cannot_run(app.error());
    std::exit(app->run());
}

}  // namespace zel
