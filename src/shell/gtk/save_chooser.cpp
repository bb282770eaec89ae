#include "shell/gtk/save_chooser.hpp"

#include <memory>

#include "shell/gtk/handles.hpp"

namespace shell::detail {
namespace {

void answered(GtkNativeDialog* dialog, int response, gpointer data) {
    std::unique_ptr<ChooserDone> done(static_cast<ChooserDone*>(data));
    // The chooser was ours from its creation on; it goes once it has answered.
    GObjectPtr<GtkNativeDialog> chooser(dialog);
    Result<std::optional<std::filesystem::path>> outcome = std::nullopt;
    if (response == GTK_RESPONSE_ACCEPT) {
        GObjectPtr<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
        GCharPtr path(file ? g_file_get_path(file.get()) : nullptr);
        // A location without a local path (a remote share seen through the desktop)
        // could not be written by path later, so it is not accepted.
        if (path)
            outcome = std::filesystem::path(path.get());
        else
            outcome = fail("the chosen file is not on a local disk");
    }
    (*done)(std::move(outcome));
}

}  // namespace

void show_save_chooser(GtkWindow* parent, const SaveDialogOptions& options, ChooserDone done) {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(),
                                                                parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    if (!options.folder.empty()) {
        // A folder that cannot be opened leaves the chooser in its own default one;
        // the person can still go anywhere, so the failure is dropped here.
        GObjectPtr<GFile> folder(g_file_new_for_path(options.folder.c_str()));
        gtk_file_chooser_set_current_folder(files, folder.get(), nullptr);
    }
    if (!options.file_name.empty()) gtk_file_chooser_set_current_name(files, options.file_name.c_str());
    for (const auto& filter : options.filters) {
        GObjectPtr<GtkFileFilter> rule(gtk_file_filter_new());
        gtk_file_filter_set_name(rule.get(), filter.name.c_str());
        for (const auto& extension : filter.extensions) {
            if (extension == "*")
                gtk_file_filter_add_pattern(rule.get(), "*");
            else
                gtk_file_filter_add_suffix(rule.get(), extension.c_str());
        }
        gtk_file_chooser_add_filter(files, rule.get());
    }
    g_signal_connect(chooser, "response", G_CALLBACK(answered), new ChooserDone(std::move(done)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace shell::detail
