#pragma once
// The opener facility: hands URLs to the desktop's default handler and shows files in
// the file manager. Only schemes that are safe to give a browser or mail/phone client
// leave the application; a page must never be able to start a program by naming a
// file, share or custom protocol.
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "shell/facility.hpp"

namespace shell {

// True for http, https, mailto and tel.
bool opener_allows_scheme(std::string_view url);

class Opener : public Facility {
public:
    static std::shared_ptr<Opener> create();  // backend-specific
    // Registers opener:open-url and opener:reveal-item.
    Result<void> initialise(AppHandle& app) override;
    // Refuses other schemes without opening anything.
    virtual Result<void> open_url(std::string_view url) = 0;
    // Asks the file manager to show `path` (absolute, existing) in its folder. `done`
    // runs once, on the main thread, when the file manager has answered or failed to.
    // Main thread.
    virtual void reveal_item(const std::filesystem::path& path, std::move_only_function<void(Result<void>)> done) = 0;
};

}  // namespace shell
