#include "app/start_record.hpp"

#include "app/config.hpp"
#include "platform/files.hpp"
#include "shell/app.hpp"

namespace zel {

void PendingDeep::park(std::string url) {
    std::lock_guard lock(mutex_);
    url_ = std::move(url);
}

std::optional<std::string> PendingDeep::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(url_, std::nullopt);
}

std::string start_url(PendingDeep* pending, const LastStart* last) {
    if (pending)
        if (auto parked = pending->take()) return std::move(*parked);
    // Only the exact three bytes "app" choose the app origin; anything else, a missing
    // or unreadable file included, means the site.
    if (last && last->path)
        if (auto text = platform::read_file(*last->path); text && *text == "app")
            return std::string(config::app_origin);
    return std::string(config::site_origin);
}

std::string start_url(const shell::AppHandle& app) {
    return start_url(app.state<PendingDeep>(), app.state<LastStart>());
}

void record_start_origin(const LastStart* last, std::string_view value) {
    if (!last || !last->path) return;
    if (auto text = platform::read_file(*last->path); text && *text == value) return;
    // The record is a convenience: when it cannot be written the next navigation that
    // needs a change tries again, so both failures below are dropped here on purpose.
    (void)platform::create_directories(last->path->parent_path());
    (void)platform::replace_file(*last->path, value);
}

void record_start_origin(const shell::AppHandle& app, std::string_view value) {
    record_start_origin(app.state<LastStart>(), value);
}

}  // namespace zel
