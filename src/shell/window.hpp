#pragma once
// Web-view windows: what a window is made of, and what the application may do with one.
// The toolkit behind it lives in the backend folder.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace shell {

struct Size {
    int width = 0;
    int height = 0;
};

struct Colour {
    std::uint8_t red = 255, green = 255, blue = 255, alpha = 255;
};

enum class NavigationDecision { allow, cancel };

// What becomes of a window the person (or the desktop) asked to close.
enum class CloseDecision { close, keep_open };

struct WindowOptions {
    std::string label;
    std::string title;
    std::string url;  // first address
    Size inner_size{800, 600};
    std::optional<Size> min_inner_size;
    Colour background;
    bool visible = true;
    bool developer_tools = false;
    // Runs at document start in every top-level document, before the page's scripts.
    std::string init_script;
    // Asked, on the main thread, about each navigation of the top-level document: for
    // http and https once the engine knows the load is the top-level document's (its
    // response arrived, or it failed without one), before the page is replaced; for
    // other schemes before the load starts, and then for frames too.
    std::function<NavigationDecision(std::string_view url)> on_navigation;
    // Without side effects: whether on_navigation would refuse `url`. Lets the shell
    // refuse a navigation the user started before it begins, in whichever frame.
    std::function<bool(std::string_view url)> leaves_window;
    // A page asked for a new window (target=_blank, window.open, a modified click).
    // No second web view is ever created; the URL is handed here instead.
    std::function<void(std::string_view url)> on_new_window;
    // Without side effects: whether a download started by the document at `url` may be
    // offered to the person, who then chooses in a save dialog where it goes (or
    // cancels it). It is asked about the top-level document the window shows, and for a
    // download a page makes itself (a link with a download attribute, a blob) about the
    // download's own origin as well, so that a frame of another origin cannot pass for
    // the page. Without it, or when it says no, the download is cancelled and nothing is
    // written.
    std::function<bool(std::string_view url)> allows_download;
};

class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool visible() const = 0;
    // State as the desktop reports it: whether the window has the keyboard focus, and
    // whether it is maximised or minimised.
    virtual bool focused() const = 0;
    virtual bool maximized() const = 0;
    virtual bool minimized() const = 0;
    virtual void toggle_maximize() = 0;
    // Brings a minimised window back to the screen; a window that is not minimised stays
    // as it is.
    virtual void unminimize() = 0;
    // Minimises the window. A hidden window asked this before it is shown again comes
    // back minimised.
    virtual void minimize() = 0;
    // Gives the window the keyboard focus. Meant for a request the person made elsewhere
    // on the desktop (a tray icon, a launcher), so it is not held back as a window
    // pushing itself forward would be.
    virtual void focus() = 0;
    // Asked, on the main thread, each time the window is asked to close (its close
    // button, the desktop's close command). Without a handler, or when it says close,
    // the window closes.
    virtual void on_close_requested(std::function<CloseDecision()> handler) = 0;
    virtual std::string title() const = 0;
    // Size of the area the page is shown in, in logical pixels (before scaling).
    virtual Size inner_size() const = 0;
    // Physical pixels per logical pixel on the monitor the window is on.
    virtual double scale_factor() const = 0;
    virtual void navigate(std::string_view url) = 0;
    // The address the top-level document shows now.
    virtual std::string url() const = 0;
    // Runs `script` in the top-level document; `done`, if given, receives the result
    // converted to text (or the script's exception). Main thread.
    virtual void evaluate(std::string_view script, std::function<void(Result<std::string>)> done = {}) = 0;
    // Runs `script` in the top-level document's bridge world (see BridgeScripts), which
    // page code cannot reach. Main thread.
    virtual void evaluate_in_bridge_world(std::string_view script) = 0;
};

}  // namespace shell
