/*
 * Lets a page open a save dialog and gives it the chosen path. The page's options are checked in
 * full before any window is touched, and the answer comes later, from the dialog's callback. A
 * chosen path is also passed to the file system facility, if there is one, which links this
 * operation to later writes.
 */
#include "shell/facilities/dialog.hpp"

#include "platform/utf8_path.hpp"
#include "shell/app.hpp"
#include "shell/facilities/file_system.hpp"

namespace shell {
namespace {

// Bounds on what a page may put into a dialog, so it cannot make one unusably large.
constexpr std::size_t max_filters = 64, max_extensions = 64, max_text = 1024;

// An absent key gives an empty string, so callers cannot tell it from an empty text. Length is
// counted in bytes.
Result<std::string> optional_text(const Arguments& args, std::string_view key) {
    auto text = args.optional_string(key);
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::string();
    if ((*text)->size() > max_text || (*text)->find('\0') != std::string::npos)
        return args.invalid(key, "not a usable text");
    return std::move(**text);
}

// "tar" passes, ".tar" and "tar.gz" do not, because the dot is not in the set; "*" is accepted
// only on its own.
bool valid_extension(std::string_view extension) {
    if (extension == "*") return true;
    // Letters, digits and the few marks extensions use; no dot, slash or wildcard.
    return !extension.empty() && extension.size() <= 32 &&
           extension.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_+-") ==
               std::string_view::npos;
}

// One bad entry rejects the whole list, so a dialog never opens with part of its filters.
Result<std::vector<FileFilter>> parse_filters(const Arguments& args) {
    auto list = args.optional("filters");
    if (!list) return std::unexpected(list.error());
    if (!*list) return std::vector<FileFilter>{};
    const auto invalid = args.invalid("filters", "expected a list of {name, extensions}");
    const nlohmann::json& items = **list;
    if (!items.is_array() || items.size() > max_filters) return invalid;
    std::vector<FileFilter> filters;
    for (const auto& item : items) {
        if (!item.is_object()) return invalid;
        auto name = item.find("name");
        auto extensions = item.find("extensions");
        if (name == item.end() || !name->is_string() || name->get_ref<const std::string&>().size() > max_text)
            return invalid;
        if (extensions == item.end() || !extensions->is_array() || extensions->size() > max_extensions)
            return invalid;
        FileFilter filter{.name = name->get<std::string>()};
        for (const auto& extension : *extensions) {
            if (!extension.is_string() || !valid_extension(extension.get_ref<const std::string&>()))
                return args.invalid("filters", extension.dump() + " is not a file extension");
            filter.extensions.push_back(extension.get<std::string>());
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

}  // namespace

Result<SaveDialogOptions> parse_save_options(const Arguments& args) {
    SaveDialogOptions options;
    auto title = optional_text(args, "title");
    if (!title) return std::unexpected(title.error());
    options.title = std::move(*title);
    auto default_path = optional_text(args, "defaultPath");
    if (!default_path) return std::unexpected(default_path.error());
    if (!default_path->empty()) {
        // Normalising works on the text alone: "/home/a/../b/x.txt" becomes "/home/b/x.txt"
        // without a look at the disk.
        std::filesystem::path path = platform::path_from_utf8(*default_path).lexically_normal();
        std::error_code ec;
        // The error_code overload makes a path that cannot be examined count as no directory
        // instead of throwing.
        if (path.is_absolute() && std::filesystem::is_directory(path, ec)) {
            options.folder = path;
        } else {
            // If "/tmp/new/x.txt" is no directory, it gives the name "x.txt" and the folder
            // "/tmp/new"; the relative "new/x.txt" gives only the name.
            options.file_name = platform::path_to_utf8(path.filename());
            if (path.is_absolute()) options.folder = path.parent_path();
        }
    }
    auto filters = parse_filters(args);
    if (!filters) return std::unexpected(filters.error());
    options.filters = std::move(*filters);
    return options;
}

Result<void> Dialogs::initialise(AppHandle& app) {
    // The bridge and the facilities live and end together with the application, so
    // the handler may hold the facility itself.
    app.bridge().add_operation("dialog:save", [this](AppHandle handle, Invocation call, Responder reply) {
        auto options = parse_save_options(Arguments(call.body));
        if (!options) return reply(Reply::failure(options.error().message));
        // Looked up by the call's window at this moment, since the window may have closed after
        // the page made its call.
        Window* parent = handle.window(call.window);
        if (!parent) return reply(Reply::failure("the calling window is gone"));
        // The callback owns the reply and a copy of the handle, so neither depends on this handler
        // still running.
        save(*parent, std::move(*options), [handle, reply = std::move(reply)](auto chosen) mutable {
            if (!chosen) return reply(Reply::failure(chosen.error().message));
            // A result without a path is no failure: the page receives null.
            if (!*chosen) return reply(Reply::success(nullptr));
            // What the person chose may be written for the rest of this run.
            if (auto files = handle.facility<FileSystem>()) files->allow(**chosen);
            // Sent after allow(), so a page that writes as soon as it has the path finds it
            // already allowed.
            reply(Reply::success((*chosen)->string()));
        });
    });
    // These names are registered as refused, so the bridge knows them although no handler here
    // carries them out.
    for (const char* name : {"dialog:open", "dialog:message", "dialog:confirm"})
        app.bridge().add_refused_operation(name);
    return {};
}

}  // namespace shell
