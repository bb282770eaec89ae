// The dialog facility on Windows: questions as task dialogs with buttons of our own
// captions (Common Controls 6, which the application manifest asks for), and the system's
// save-file dialog. Both are modal and run a message loop of their own until answered, so
// each is shown from posted work: the caller gets its answer later, as on Linux.
#include "shell/facilities/dialog.hpp"

#include "platform/windows/win32.hpp"  // first: the system headers below need its settings

#include <commctrl.h>

#include <memory>

#include "platform/windows/system_error.hpp"
#include "platform/windows/wide.hpp"
#include "shell/main_thread.hpp"
#include "shell/win32/save_chooser.hpp"
#include "shell/win32/web_window.hpp"

namespace shell {
namespace {

using platform::windows::to_wide;

constexpr int confirm_button = 100;
constexpr int decline_button = 101;

// The owner of what `window` shows: its handle while it is on screen, none otherwise (a
// window hidden in the tray cannot show what it owns).
HWND owner_of(const Window* window) {
    if (!window) return nullptr;
    HWND handle = detail::native_window(*window);
    return handle && ::IsWindowVisible(handle) ? handle : nullptr;
}

Result<bool> ask_now(HWND owner, const MessageBox& box) {
    auto title = to_wide(box.title);
    auto text = to_wide(box.text);
    auto confirm = to_wide(box.confirm);
    auto decline = to_wide(box.decline);
    if (!title || !text || !confirm || !decline) return fail("the question's texts are not all text");
    const TASKDIALOG_BUTTON buttons[] = {{confirm_button, confirm->c_str()}, {decline_button, decline->c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    // Closing the box (its close button, Escape) is a no.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = title->c_str();
    config.pszMainIcon = box.kind == MessageBox::Kind::warning ? TD_WARNING_ICON
                         : box.kind == MessageBox::Kind::error ? TD_ERROR_ICON
                                                               : TD_INFORMATION_ICON;
    config.pszMainInstruction = title->c_str();
    config.pszContent = text->c_str();
    config.cButtons = 2;
    config.pButtons = buttons;
    config.nDefaultButton = confirm_button;
    int pressed = 0;
    ZEL_TRY(platform::windows::check_hresult(::TaskDialogIndirect(&config, &pressed, nullptr, nullptr),
                                             "cannot show the question"));
    return pressed == confirm_button;
}

class TaskDialogs final : public Dialogs, public std::enable_shared_from_this<TaskDialogs> {
public:
    void save(Window& parent, SaveDialogOptions options, SaveDone done) override {
        // One save dialog at a time: a page must not be able to stack them up.
        if (saving_) return done(fail("a save dialog is open already"));
        saving_ = true;
        HWND owner = detail::native_window(parent);
        post_to_main([self = shared_from_this(), owner, options = std::move(options), done = std::move(done)]() mutable {
            auto chosen = detail::show_save_chooser(owner, options);
            self->saving_ = false;
            done(std::move(chosen));
        });
    }

    void ask(Window* parent, MessageBox box, AskDone done) override {
        HWND owner = owner_of(parent);
        post_to_main([owner, box = std::move(box), done = std::move(done)]() mutable {
            // The owner may have gone between the request and now.
            done(ask_now(owner && ::IsWindow(owner) ? owner : nullptr, box));
        });
    }

private:
    bool saving_ = false;  // main thread only
};

}  // namespace

std::shared_ptr<Dialogs> Dialogs::create() { return std::make_shared<TaskDialogs>(); }

}  // namespace shell
