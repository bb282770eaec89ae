// The presence check on polkit: our own action, which asks the user to authenticate as
// themselves (auth_self), checked for this very process with user interaction allowed.
// The desktop's authentication agent shows the prompt; it belongs to the agent, not to
// our window, and it shows the action's own message: polkit refuses details (and with
// them a message of the caller's) from a caller that is not root.
#include "platform/presence_check.hpp"
#include "platform/linux/glib_error.hpp"

#include <polkit/polkit.h>
#include <unistd.h>

#include <memory>
#include <string_view>

namespace platform {
namespace {

constexpr const char* action_id = "com.kestrovane.connect.verify-presence";

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Object = std::unique_ptr<T, ObjectUnref>;

// The authority, or nullptr when there is no system bus or nobody on it answers for
// polkit. The library hands out one shared authority per process.
Object<PolkitAuthority> reachable_authority() {
    GError* raw = nullptr;
    Object<PolkitAuthority> authority(polkit_authority_get_sync(nullptr, &raw));
    ErrorPtr error(raw);
    if (!authority) return nullptr;
    gchar* owner = polkit_authority_get_owner(authority.get());
    if (!owner) return nullptr;
    g_free(owner);
    return authority;
}

// Whether the daemon has our action. Asked rather than inferred from a failed check,
// whose only sign of it is the wording of the daemon's message.
base::Result<bool> action_registered(PolkitAuthority* authority, GCancellable* cancellable) {
    GError* raw = nullptr;
    GList* actions = polkit_authority_enumerate_actions_sync(authority, cancellable, &raw);
    ErrorPtr error(raw);
    if (error) return base::fail(error->message);
    bool found = false;
    for (GList* item = actions; item; item = item->next)
        if (std::string_view(polkit_action_description_get_action_id(POLKIT_ACTION_DESCRIPTION(item->data))) ==
            action_id)
            found = true;
    g_list_free_full(actions, g_object_unref);
    return found;
}

// This process as polkit knows it: the process id with its start time, so that a later
// process given the same id cannot answer for us.
Object<PolkitSubject> this_process() {
    return Object<PolkitSubject>(polkit_unix_process_new_for_owner(static_cast<gint>(::getpid()), 0,
                                                                  static_cast<gint>(::getuid())));
}

class PolkitPresenceCheck final : public PresenceCheck {
public:
    std::string kind() const override { return "polkit"; }

    bool available() override {
        auto authority = reachable_authority();
        if (!authority) return false;
        auto registered = action_registered(authority.get(), nullptr);
        if (!registered || !*registered) return false;
        auto subject = this_process();
        GError* raw = nullptr;
        Object<PolkitAuthorizationResult> result(polkit_authority_check_authorization_sync(
            authority.get(), subject.get(), action_id, nullptr, POLKIT_CHECK_AUTHORIZATION_FLAGS_NONE, nullptr, &raw));
        ErrorPtr error(raw);
        if (!result) return false;
        return polkit_authorization_result_get_is_authorized(result.get()) ||
               polkit_authorization_result_get_is_challenge(result.get());
    }

    base::Result<Verdict> verify(const Prompt&, std::stop_token stop) override {
        auto outcome = check(stop);
        if (!outcome) return base::failure_of(outcome);
        // polkit gives its answers no numbers.
        return Verdict{*outcome, std::nullopt};
    }

private:
    // The prompt goes to the desktop's authentication agent, which belongs to no window of
    // ours and shows the action's own message.
    base::Result<Outcome> check(std::stop_token stop) {
        auto authority = reachable_authority();
        if (!authority) return Outcome::no_prompt;

        Object<GCancellable> cancellable(g_cancellable_new());
        // Cancelling the call makes the library tell the daemon, which takes the prompt down.
        std::stop_callback on_stop(stop, [c = cancellable.get()] { g_cancellable_cancel(c); });

        auto registered = action_registered(authority.get(), cancellable.get());
        if (g_cancellable_is_cancelled(cancellable.get())) return Outcome::dismissed;
        if (!registered) return base::failure_of(registered);
        if (!*registered) return Outcome::not_registered;

        auto subject = this_process();
        GError* raw = nullptr;
        Object<PolkitAuthorizationResult> result(polkit_authority_check_authorization_sync(
            authority.get(), subject.get(), action_id, nullptr,
            POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION, cancellable.get(), &raw));
        ErrorPtr error(raw);
        if (error) {
            if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return Outcome::dismissed;
            return base::fail(error->message);
        }
        if (polkit_authorization_result_get_is_authorized(result.get())) return Outcome::verified;
        if (polkit_authorization_result_get_dismissed(result.get())) return Outcome::dismissed;
        // Interaction was allowed and still only a challenge came back: nobody could be
        // asked, because no authentication agent serves this process or its session.
        if (polkit_authorization_result_get_is_challenge(result.get())) return Outcome::no_prompt;
        return Outcome::refused;
    }
};

}  // namespace

std::shared_ptr<PresenceCheck> PresenceCheck::create() { return std::make_shared<PolkitPresenceCheck>(); }

}  // namespace platform
