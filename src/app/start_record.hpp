#pragma once
// Where the window starts: a parked deep link, else the origin the user was last on
// (the start record), else the site.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace shell {
class AppHandle;
}

namespace zel {

// Path of the start record "last-start.txt", or nothing when the application data
// folder could not be resolved. Fixed after set-up.
struct LastStart {
    std::optional<std::filesystem::path> path;
};

// A deep link's https target waiting for the start page to ask for it.
class PendingDeep {
public:
    void park(std::string url);
    // Takes the value and leaves nothing behind.
    std::optional<std::string> take();

private:
    std::mutex mutex_;
    std::optional<std::string> url_;
};

// The address the start page goes to. Never fails.
std::string start_url(PendingDeep* pending, const LastStart* last);
std::string start_url(const shell::AppHandle& app);

// Remembers "app" or "site" as the origin to start on; rewrites the record only when
// its content differs. Every failure is dropped: the navigation goes on regardless.
void record_start_origin(const LastStart* last, std::string_view value);
void record_start_origin(const shell::AppHandle& app, std::string_view value);

}  // namespace zel
