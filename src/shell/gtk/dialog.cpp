// The dialog facility on the desktop: GTK's native file chooser, which the desktop's
// own chooser serves when it offers one.
#include "shell/dialog.hpp"

#include "shell/gtk/save_chooser.hpp"
#include "shell/gtk/web_window.hpp"

namespace shell {
namespace {

class GtkDialogs final : public Dialogs {
public:
    void save(Window& parent, SaveDialogOptions options, SaveDone done) override {
        // One save dialog at a time: a page must not be able to stack them up.
        if (saving_) return done(fail("a save dialog is open already"));
        auto* web = dynamic_cast<detail::WebWindow*>(&parent);
        saving_ = true;
        detail::show_save_chooser(web ? web->gtk_window() : nullptr, options,
                                  [this, done = std::move(done)](auto chosen) mutable {
                                      saving_ = false;
                                      done(std::move(chosen));
                                  });
    }

private:
    bool saving_ = false;  // main thread only
};

}  // namespace

std::shared_ptr<Dialogs> Dialogs::create() { return std::make_shared<GtkDialogs>(); }

}  // namespace shell
