#pragma once
// What a page may ask about the window it is shown in. Each operation concerns the
// calling window only; a page can neither name nor reach another one.
namespace shell {

class Bridge;

// window:is-visible, window:is-focused, window:is-maximized, window:is-minimized,
// window:title, window:inner-size, window:scale-factor and window:toggle-maximize;
// and, known but never let through, window:set-size, window:show, window:hide and
// window:close.
void register_window_operations(Bridge& bridge);

}  // namespace shell
