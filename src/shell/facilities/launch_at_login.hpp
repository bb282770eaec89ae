#pragma once
// The launch-at-login facility: lets the application start when the user logs in,
// with a fixed argument list that tells the start apart from one by hand.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/facility.hpp"

namespace shell {

class LaunchAtLogin : public Facility {
public:
    // `args` follow the executable's path in the command line started at login; `icon`
    // (a themed icon name) and `comments` ((locale, text) pairs, the untranslated text
    // first) show the application in the desktop's list of programs started at login.
    static std::shared_ptr<LaunchAtLogin> create(std::vector<std::string> args, std::string icon = {},
                                                 std::vector<std::pair<std::string, std::string>> comments = {}) {
        return std::make_shared<LaunchAtLogin>(std::move(args), std::move(icon), std::move(comments));
    }
    LaunchAtLogin(std::vector<std::string> args, std::string icon,
                  std::vector<std::pair<std::string, std::string>> comments)
        : args_(std::move(args)), icon_(std::move(icon)), comments_(std::move(comments)) {}

    // Registers autostart:enable, autostart:disable and autostart:is-enabled.
    Result<void> initialise(AppHandle& app) override;

    // Each touches a file; call them away from the main thread.
    Result<void> enable() const;
    Result<void> disable() const;
    Result<bool> is_enabled() const;

private:
    std::vector<std::string> args_;
    std::string icon_;
    std::vector<std::pair<std::string, std::string>> comments_;
    std::string id_;
    std::string name_;
};

}  // namespace shell
