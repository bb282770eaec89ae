#pragma once
// The bridge's transport: pages POST to a custom scheme; the request's Origin header,
// which the engine sets for the calling frame, names the caller.
#include <webkit/webkit.h>

#include <memory>

namespace shell::detail {

struct AppCore;

inline constexpr const char* bridge_scheme = "ipc";

void register_bridge_scheme(WebKitWebContext* context, std::shared_ptr<AppCore> core);

}  // namespace shell::detail
