// The dialog facility on the desktop: GTK's native file chooser, which the desktop's
// own chooser serves when it offers one.
#include "shell/facilities/dialog.hpp"

#include <memory>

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

    void ask(Window* parent, MessageBox box, AskDone done) override {
        auto* web = dynamic_cast<detail::WebWindow*>(parent);
        GtkWindow* owner = web ? web->gtk_window() : nullptr;
        if (owner && !gtk_widget_get_visible(GTK_WIDGET(owner))) owner = nullptr;
        GtkMessageType type = box.kind == MessageBox::Kind::warning ? GTK_MESSAGE_WARNING
                              : box.kind == MessageBox::Kind::error ? GTK_MESSAGE_ERROR
                                                                    : GTK_MESSAGE_INFO;
        auto flags = static_cast<GtkDialogFlags>(owner ? GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT
                                                       : GTK_DIALOG_MODAL);
        GtkWidget* dialog = gtk_message_dialog_new(owner, flags, type, GTK_BUTTONS_NONE, "%s", box.title.c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", box.text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
        // Texts carry values from outside (a version, a name): they wrap anywhere, even
        // inside a long word, so the box keeps a readable width and its buttons on screen.
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
        for (GtkWidget* child = gtk_widget_get_first_child(area); child; child = gtk_widget_get_next_sibling(child)) {
            if (!GTK_IS_LABEL(child)) continue;
            gtk_label_set_wrap(GTK_LABEL(child), TRUE);
            gtk_label_set_wrap_mode(GTK_LABEL(child), PANGO_WRAP_WORD_CHAR);
            gtk_label_set_max_width_chars(GTK_LABEL(child), 60);
        }
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.decline.c_str(), GTK_RESPONSE_REJECT);
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.confirm.c_str(), GTK_RESPONSE_ACCEPT);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        // The answer's handler lives on the heap until the response, which comes exactly
        // once: a button, closing the box, or its owner going away.
        auto* pending = new AskDone(std::move(done));
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, int response, gpointer data) {
                             std::unique_ptr<AskDone> answer(static_cast<AskDone*>(data));
                             gtk_window_destroy(GTK_WINDOW(self));
                             (*answer)(response == GTK_RESPONSE_ACCEPT);
                         }),
                         pending);
        gtk_window_present(GTK_WINDOW(dialog));
    }

private:
    bool saving_ = false;  // main thread only
};

}  // namespace

std::shared_ptr<Dialogs> Dialogs::create() { return std::make_shared<GtkDialogs>(); }

}  // namespace shell
