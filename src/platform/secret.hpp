#pragma once
// Text that must not outlive its use: a device token, a password. Its bytes are
// overwritten before the memory goes back to the allocator, so they do not linger in a
// freed block that a core file or a later allocation could show.
#include <string>
#include <string_view>

namespace platform {

// Overwrites every byte of `text` in a way the compiler may not leave out, then empties it.
void wipe(std::string& text);

// Owns one secret text. Move-only: a copy would be one more place to wipe.
class Secret {
public:
    Secret() = default;
    // Takes `text` over; the caller's string is left empty. A short text is copied out of
    // the string's own inline buffer rather than moved, so that buffer is wiped too.
    explicit Secret(std::string&& text) : text_(std::move(text)) { wipe(text); }
    Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }
    Secret& operator=(Secret&& other) noexcept {
        if (this != &other) {
            wipe(text_);
            text_ = std::move(other.text_);
            wipe(other.text_);
        }
        return *this;
    }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { wipe(text_); }

    std::string_view view() const { return text_; }

private:
    std::string text_;
};

}  // namespace platform
