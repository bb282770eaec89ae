#pragma once
// Asking the person at the computer to prove that they are the user of this session
// (polkit with the desktop's authentication agent on Linux).
#include <memory>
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
    virtual base::Result<Outcome> verify(std::stop_token stop) = 0;
};

}  // namespace platform
