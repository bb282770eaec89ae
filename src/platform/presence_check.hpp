#pragma once
// Asking the person at the computer to prove that they are the user of this session
// (polkit with the desktop's authentication agent on Linux, Windows Hello on Windows).
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "base/result.hpp"

namespace platform {

class PresenceCheck {
public:
    // How a check ended, when the system could answer at all.
    enum class Outcome {
        verified,        // the user proved it is them
        dismissed,       // the user closed the prompt, or the caller gave up waiting
        refused,         // the prompt was answered, and not with proof
        no_prompt,       // nothing can ask the user: no authentication agent, no authority
        not_registered,  // the system does not know the check (our action is not installed)
    };

    // How a check ended, and the system's own number for that ending where it numbers
    // them (Windows Hello does: 0 verified, 6 cancelled, others refused for a reason).
    struct Verdict {
        Outcome outcome;
        std::optional<int> number;

        friend bool operator==(const Verdict&, const Verdict&) = default;
    };

    // A window's native handle as a number (an HWND on Windows); 0 is no window.
    using NativeWindow = std::uintptr_t;

    struct Prompt {
        // Why the user is asked; shown where the system takes a text from the caller.
        std::string reason;
        // The window the prompt belongs to, so it opens over it and in front; 0 for a
        // prompt of its own.
        NativeWindow owner = 0;
    };

    static std::shared_ptr<PresenceCheck> create();
    virtual ~PresenceCheck() = default;

    // The name pages see for this kind of check ("polkit").
    virtual std::string kind() const = 0;

    // Whether a check could succeed now: the system answers, knows the check and would
    // either grant it or ask the user. Never prompts; any failure is "no".
    virtual bool available() = 0;

    // Asks the user and waits for their answer, without a time limit. A stop requested on
    // `stop` takes the prompt down and ends the check as dismissed. A failure carries the
    // system's own error text.
    virtual base::Result<Verdict> verify(const Prompt& prompt, std::stop_token stop) = 0;
};

}  // namespace platform
