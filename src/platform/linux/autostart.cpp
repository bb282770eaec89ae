// Launch at login on the desktop: an XDG autostart entry in the user's configuration
// folder, "<id>.desktop" in "$XDG_CONFIG_HOME/autostart".
#include "platform/autostart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/linux/desktop_entry.hpp"

namespace platform {
namespace {

// The identifier becomes a file name; it must not be able to name another folder.
base::Result<std::filesystem::path> entry_path(std::string_view id) {
    if (id.empty() || id.front() == '.' ||
        id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") != std::string_view::npos)
        return base::fail("not an application identifier: " + std::string(id));
    auto config = user_config_dir();
    if (!config) return base::failure_of(config);
    return *config / "autostart" / (std::string(id) + ".desktop");
}

}  // namespace

base::Result<void> enable_autostart(const AutostartEntry& entry) {
    if (!entry.executable.is_absolute()) return base::fail("the program to start at login needs an absolute path");
    auto path = entry_path(entry.id);
    if (!path) return base::failure_of(path);
    auto text = desktop_entry::autostart_text(entry);
    if (!text) return base::failure_of(text);
    if (auto made = platform::create_directories(path->parent_path()); !made) return made;
    return replace_file(*path, *text);
}

base::Result<void> disable_autostart(std::string_view id) {
    auto path = entry_path(id);
    if (!path) return base::failure_of(path);
    if (::unlink(path->c_str()) != 0 && errno != ENOENT)
        return base::fail("cannot remove " + path->string() + ": " + std::strerror(errno));
    return {};
}

base::Result<bool> autostart_enabled(const AutostartEntry& entry) {
    auto path = entry_path(entry.id);
    if (!path) return base::failure_of(path);
    if (::access(path->c_str(), F_OK) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        return base::fail("cannot look at " + path->string() + ": " + std::strerror(errno));
    }
    auto text = read_file(*path);
    if (!text) return base::failure_of(text);
    auto keys = desktop_entry::main_group(*text);
    auto value = [&](std::string_view key) {
        auto it = keys.find(key);
        return it == keys.end() ? std::string_view{} : std::string_view(it->second);
    };
    // An entry that starts another command line is not this application's; one that
    // the desktop's settings switched off (or hid, in the format's own words) does not
    // start at all.
    std::vector<std::string> command{entry.executable.string()};
    command.insert(command.end(), entry.args.begin(), entry.args.end());
    return value("Type") == "Application" && value("Exec") == desktop_entry::exec_value(command) &&
           value("Hidden") != "true" && value("X-GNOME-Autostart-enabled") != "false";
}

}  // namespace platform
