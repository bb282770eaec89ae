#pragma once
// Page-facing event operations. Listeners live in the page's bridge object; the
// application only checks the grant and fans emitted events out to the windows.
namespace shell {

class Bridge;

// event:listen, event:unlisten, event:emit and event:emit-to.
void register_event_operations(Bridge& bridge);

}  // namespace shell
