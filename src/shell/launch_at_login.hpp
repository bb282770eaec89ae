#pragma once
// The launch-at-login facility: lets the application start when the user logs in,
// with a fixed argument list that tells the start apart from one by hand.
#include <memory>
#include <string>
#include <vector>

#include "shell/facility.hpp"

namespace shell {

class LaunchAtLogin : public Facility {
public:
    // `args` follow the executable's path in the command line started at login.
    static std::shared_ptr<LaunchAtLogin> create(std::vector<std::string> args) {
        return std::make_shared<LaunchAtLogin>(std::move(args));
    }
    explicit LaunchAtLogin(std::vector<std::string> args) : args_(std::move(args)) {}

    // Registers autostart:enable, autostart:disable and autostart:is-enabled.
    Result<void> initialise(AppHandle& app) override;

    // Each touches a file; call them away from the main thread.
    Result<void> enable() const;
    Result<void> disable() const;
    Result<bool> is_enabled() const;

private:
    std::vector<std::string> args_;
    std::string id_;
    std::string name_;
};

}  // namespace shell
