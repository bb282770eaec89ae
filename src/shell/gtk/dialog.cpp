// The dialog facility on the desktop: GTK's native file chooser, which the desktop's
// own chooser serves when it offers one.
#include "shell/dialog.hpp"

#include <gtk/gtk.h>

#include "shell/gtk/handles.hpp"
#include "shell/gtk/web_window.hpp"

namespace shell {
namespace {

class GtkDialogs final : public Dialogs {
public:
    void save(Window& parent, SaveDialogOptions options, SaveDone done) override {
        // One save dialog at a time: a page must not be able to stack them up.
        if (saving_) return done(fail("a save dialog is open already"));
        auto* web = dynamic_cast<detail::WebWindow*>(&parent);
        // The chooser is ours until it has answered; the pending save holds it.
        auto pending = std::make_unique<Pending>(Pending{
            this, std::move(done),
            detail::GObjectPtr<GtkFileChooserNative>(gtk_file_chooser_native_new(
                options.title.empty() ? nullptr : options.title.c_str(), web ? web->gtk_window() : nullptr,
                GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr))});
        GtkNativeDialog* chooser = GTK_NATIVE_DIALOG(pending->chooser.get());
        gtk_native_dialog_set_modal(chooser, TRUE);
        GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
        if (!options.folder.empty()) {
            // A folder that cannot be opened leaves the chooser in its own default one;
            // the person can still go anywhere, so the failure is dropped here.
            detail::GObjectPtr<GFile> folder(g_file_new_for_path(options.folder.c_str()));
            gtk_file_chooser_set_current_folder(files, folder.get(), nullptr);
        }
        if (!options.file_name.empty()) gtk_file_chooser_set_current_name(files, options.file_name.c_str());
        for (const auto& filter : options.filters) {
            detail::GObjectPtr<GtkFileFilter> rule(gtk_file_filter_new());
            gtk_file_filter_set_name(rule.get(), filter.name.c_str());
            for (const auto& extension : filter.extensions) {
                if (extension == "*")
                    gtk_file_filter_add_pattern(rule.get(), "*");
                else
                    gtk_file_filter_add_suffix(rule.get(), extension.c_str());
            }
            gtk_file_chooser_add_filter(files, rule.get());
        }
        saving_ = true;
        g_signal_connect(chooser, "response", G_CALLBACK(answered), pending.release());
        gtk_native_dialog_show(chooser);
    }

private:
    struct Pending {
        GtkDialogs* self;
        SaveDone done;
        detail::GObjectPtr<GtkFileChooserNative> chooser;
    };

    static void answered(GtkNativeDialog* dialog, int response, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        pending->self->saving_ = false;
        Result<std::optional<std::filesystem::path>> outcome = std::nullopt;
        if (response == GTK_RESPONSE_ACCEPT) {
            detail::GObjectPtr<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
            detail::GCharPtr path(file ? g_file_get_path(file.get()) : nullptr);
            // A location without a local path (a remote share seen through the desktop)
            // could not be written by path later, so it is not accepted.
            if (path)
                outcome = std::filesystem::path(path.get());
            else
                outcome = fail("the chosen file is not on a local disk");
        }
        pending->done(std::move(outcome));
    }

    bool saving_ = false;  // main thread only
};

}  // namespace

std::shared_ptr<Dialogs> Dialogs::create() { return std::make_shared<GtkDialogs>(); }

}  // namespace shell
