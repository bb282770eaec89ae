#pragma once
// Starting the application when the user logs in: one entry per application, named by
// its identifier, that starts a fixed command line.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace platform {

struct AutostartEntry {
    std::string id;                    // reverse-DNS application id; names the entry
    std::string name;                  // shown to people in the desktop's start-up list
    std::filesystem::path executable;  // absolute
    std::vector<std::string> args;     // after the executable
    std::string icon;                  // themed icon name; none when empty
    // What the program is, as (locale, text) pairs: the text without a locale first, then
    // its translations ("vi", …). None when empty.
    std::vector<std::pair<std::string, std::string>> comments;
};

// Creates or replaces the entry.
base::Result<void> enable_autostart(const AutostartEntry& entry);
// Removes the entry; one that is not there is fine.
base::Result<void> disable_autostart(std::string_view id);
// True when the entry is there, starts exactly this command line and has not been
// switched off in the desktop's settings.
base::Result<bool> autostart_enabled(const AutostartEntry& entry);

}  // namespace platform
