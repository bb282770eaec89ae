#pragma once
// The self-update: registered at start-up with the update key, then a loop for the life of
// the process that looks for a newer version, asks the person, and installs it.
#include <string>

#include "shell/app.hpp"
#include "shell/facilities/dialog.hpp"
#include "update/manifest.hpp"

namespace zel {

struct UpdateSettings {
    std::string manifest_address;  // the one address of the manifest
    std::string public_key;        // base64 text of the minisign public-key file
    std::string product_name;
    std::string running_version;
};

// The prompt for `offer`, in the fixed words.
shell::MessageBox update_prompt(const Offer& offer);

// Registers the updater: checks the key and keeps the settings for the loop. Fails when
// the key is not a minisign public key.
shell::Result<void> register_updater(const shell::AppHandle& app, UpdateSettings settings);

// Starts the loop as a task on the runtime and returns at once. Nothing happens when no
// updater was registered.
void start_update_loop(shell::AppHandle app);

}  // namespace zel
