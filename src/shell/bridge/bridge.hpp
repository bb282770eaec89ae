#pragma once
// The page-to-native bridge: one gate that every call passes (caller origin, then the
// permission registry), then the operation's handler. Operations are either the window
// shell's own (registered by facilities, named "facility:operation") or the hosting
// application's commands, handed to its dispatcher.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/invocation.hpp"
#include "shell/bridge/reply.hpp"
#include "shell/error.hpp"

namespace shell {

class AppHandle;
class PermissionRegistry;

using OperationHandler = std::function<void(AppHandle app, Invocation call, Responder reply)>;
// Returns false when it does not know the operation; it must then not touch `reply`.
using Dispatcher = std::function<bool(AppHandle app, Invocation& call, Responder& reply)>;

class Bridge {
public:
    // Draws the seal the page script puts on its calls (see sealed()).
    Bridge();

    // `raw_body`: the operation takes bytes (up to max_raw_body) instead of JSON
    // arguments (up to max_json_body).
    void add_operation(std::string name, OperationHandler handler, bool raw_body = false);
    // An operation that exists but that no page is ever let through to: a page that
    // calls it is told it is not allowed, not that it is unknown.
    void add_refused_operation(std::string name);
    // True for a shell operation and for an application command of that name.
    bool knows(std::string_view operation) const;
    // The application's commands: their names (so that an unknown name is told apart
    // from a refused one before any grant is looked at) and the dispatcher.
    void set_commands(std::vector<std::string> names, std::vector<std::string> raw_body_names, Dispatcher dispatcher);

    // How many body bytes a call of `operation` may carry.
    std::size_t body_limit(std::string_view operation) const;

    // Byte-taking operations that accept a large body in a file (Invocation::body_file)
    // instead of on the heap. Every other operation always gets its body in memory.
    void take_large_bodies_in_files(std::vector<std::string> names);
    bool takes_file_bodies(std::string_view operation) const;

    // The gate's verdict on who calls what, by the grants in `permissions`: the refusal
    // to send, or nullopt when the call may go on. Needs no body, so the transport asks
    // it before reading one.
    std::optional<Reply> admit(const PermissionRegistry& permissions, const Invocation& call) const;

    // The gate: admit(), then run(). Main thread.
    void handle(AppHandle app, Invocation call, Responder reply) const;
    // Hands a call that admit() let through to its handler. For a transport that asked
    // admit() itself before it read the body, so the grant is not looked up twice.
    void run(AppHandle app, Invocation call, Responder reply) const;

    // A random token drawn once per process and written into the page script, which
    // names it in the content type of every call it makes. The transport reads a request
    // body only when it carries the seal: a body the page script built is always text or
    // bytes, whereas a page's own fetch may carry shapes (a Blob, a form with files)
    // that the engine cannot hand over safely. The page script holds it where no page
    // code can read it.
    const std::string& seal() const { return seal_; }
    // True when `content_type` carries this process's seal as its "seal" parameter.
    bool sealed(std::string_view content_type) const;

private:
    std::map<std::string, OperationHandler, std::less<>> operations_;
    std::vector<std::string> commands_;
    std::vector<std::string> raw_body_;
    std::vector<std::string> file_body_;
    Dispatcher dispatcher_;
    std::string seal_;
};

// The bridge's two scripts, injected into every document, frames included: `world` runs
// in the script world named `bridge_world_name`, apart from the page's, and holds the
// transport and `seal` (Bridge::seal()); `page` defines the page's thin bridge object.
struct BridgeScripts {
    std::string world;
    std::string page;
};
inline constexpr std::string_view bridge_world_name = "zel-bridge";
BridgeScripts bridge_scripts(std::string_view scheme_origin, std::string_view seal);

// The text of the refusal of a call whose body the transport would not read.
std::string unsealed_message();

// Texts of the bridge's own refusals.
std::string not_allowed_message(std::string_view operation);
std::string unknown_operation_message(std::string_view operation);

}  // namespace shell
