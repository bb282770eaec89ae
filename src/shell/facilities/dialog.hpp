#pragma once
// The dialog facility: native dialogs a page may open. Pages may be granted the
// save-file dialog; the file a person chooses there becomes writable through the
// file-system facility for the rest of the run.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_macros.hpp"  // shell::MessageBox is a name of <windows.h> too
#include "shell/bridge/arguments.hpp"
#include "shell/facility.hpp"

namespace shell {

class Window;

struct FileFilter {
    std::string name;                     // shown to the person choosing
    std::vector<std::string> extensions;  // without the dot; "*" stands for any file
};

struct SaveDialogOptions {
    std::string title;                 // empty: the toolkit's own
    std::filesystem::path folder;      // empty: the toolkit's choice
    std::string file_name;             // proposed name, no folder part
    std::vector<FileFilter> filters;
};

// Reads the page's {title?, defaultPath?, filters?: [{name, extensions: [...]}]}.
// A defaultPath that is an existing folder opens there; otherwise its last component
// is the proposed name and its folder, when absolute, the folder.
Result<SaveDialogOptions> parse_save_options(const Arguments& args);

// A question for the person, answered with one of two buttons.
struct MessageBox {
    enum class Kind { information, warning, error };
    std::string title;
    std::string text;
    std::string confirm;  // caption of the button that says yes
    std::string decline;  // caption of the button that says no
    Kind kind = Kind::information;
};

class Dialogs : public Facility {
public:
    static std::shared_ptr<Dialogs> create();  // backend-specific
    // Registers dialog:save, and dialog:open, dialog:message and dialog:confirm as
    // operations no page is let through to.
    Result<void> initialise(AppHandle& app) override;

    using SaveDone = std::move_only_function<void(Result<std::optional<std::filesystem::path>>)>;
    // Shows a save-file dialog modal to `parent`. `done` runs once, on the main thread,
    // with the chosen absolute path, or nullopt when the person cancelled. Main thread.
    virtual void save(Window& parent, SaveDialogOptions options, SaveDone done) = 0;

    using AskDone = std::move_only_function<void(Result<bool>)>;
    // Shows `box` modally, owned by `parent` while that window is on screen and on its own
    // otherwise (a window hidden in the tray cannot show what it owns). `done` runs once,
    // on the main thread, with true only when the confirming button was pressed; closing
    // the box is a no. Waits for the answer as long as it takes. Main thread.
    virtual void ask(Window* parent, MessageBox box, AskDone done) = 0;
};

}  // namespace shell
