// A small program on the Win32 shell backend, for the tests under wine (shell.sh): the
// parts of the application that need no web view, each run as the application runs them.
//   shell_probe no-runtime           builds an application; without a WebView2 runtime its
//                                    message box is read back, closed, and the program ends
//                                    with 1 as the application does when it cannot be built
//   shell_probe read-box TITLE       waits for another program's message box titled TITLE,
//                                    prints its texts and closes it
//   shell_probe ask DIR              asks the update question; its texts are read back from
//                                    the dialog and printed; once DIR/click exists the
//                                    confirming button is pressed; ends with 0 for a yes
//   shell_probe tray LOG             shows the tray icon with the application's menu; what
//                                    happens to it is appended to LOG; the quit item ends
//                                    the loop with 0
//   shell_probe save DIR             opens the save dialog in DIR proposing "báo cáo.txt",
//                                    presses its save button, prints the chosen path
//   shell_probe single LOG ARG...    one instance per session: the running one appends each
//                                    hand-over to LOG, and ends with 0 on one that holds
//                                    --probe-quit; a later start hands over and ends with 0
#include "platform/windows/win32.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/tray.hpp"
#include "platform/utf8_path.hpp"
#include "platform/windows/wide.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "shell/app_core.hpp"
#include "shell/facilities/dialog.hpp"
#include "shell/facilities/single_instance.hpp"
#include "shell/tray.hpp"
#include "update/updater.hpp"

namespace {

using namespace std::chrono_literals;

shell::AppOptions probe_options(int argc, char** argv) {
    shell::AppOptions options{.id = "com.kestrovane.connect.probe", .name = "ZEL Connect", .version = "1.0.0"};
    options.args.assign(argv, argv + argc);
    options.task_workers = 1;
    return options;
}

// The application as Builder::build makes it, up to the facilities, without the web
// engine (which wine does not have): the backend started, the facilities initialised.
std::shared_ptr<shell::detail::AppCore> started(shell::AppOptions options,
                                                std::vector<std::shared_ptr<shell::Facility>> facilities = {}) {
    auto core = std::make_shared<shell::detail::AppCore>();
    core->options = std::move(options);
    core->runtime = std::make_unique<runtime::Runtime>(core->options.task_workers);
    core->backend = shell::detail::make_backend();
    if (auto ok = core->backend->start(core); !ok) {
        std::fprintf(stderr, "start: %s\n", ok.error().message.c_str());
        std::exit(2);
    }
    core->facilities = std::move(facilities);
    shell::AppHandle app(core);
    for (const auto& facility : core->facilities) {
        if (auto ok = facility->initialise(app); !ok) {
            std::fprintf(stderr, "initialise: %s\n", ok.error().message.c_str());
            std::exit(2);
        }
        if (core->exit_requested) break;
    }
    return core;
}

std::string text_of(HWND window) {
    wchar_t buffer[2048];
    const int length = ::GetWindowTextW(window, buffer, 2048);
    auto text = platform::windows::to_utf8(std::wstring_view(buffer, length > 0 ? length : 0));
    return text ? *text : "?";
}

// Waits for a top-level dialog of this process titled `title`.
HWND wait_for_dialog(const std::string& title) {
    auto wide = platform::windows::to_wide(title);
    for (int i = 0; i < 300; ++i) {
        if (HWND found = ::FindWindowW(L"#32770", wide->c_str())) return found;
        std::this_thread::sleep_for(100ms);
    }
    return nullptr;
}

// Prints the dialog's title and the text of each of its windows, in order, one a line,
// and returns the child whose text is `press` (null when none is).
HWND print_dialog(HWND dialog, const std::string& press) {
    std::printf("title: %s\n", text_of(dialog).c_str());
    struct Walk {
        std::string press;
        HWND found = nullptr;
    } walk{press};
    ::EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            auto* state = reinterpret_cast<Walk*>(data);
            std::string text = text_of(child);
            if (!text.empty()) std::printf("text: %s\n", text.c_str());
            if (!state->found && text == state->press) state->found = child;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    std::fflush(stdout);
    return walk.found;
}

void append(const std::filesystem::path& log, const std::string& line) {
    std::ofstream out(log, std::ios::app | std::ios::binary);
    out << line << '\n';
}

int no_runtime(int argc, char** argv) {
    std::thread watcher([] {
        HWND box = wait_for_dialog("ZEL Connect");
        if (!box) return std::puts("no message box");
        print_dialog(box, "");
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        return 0;
    });
    auto app = shell::Builder(probe_options(argc, argv)).build();
    watcher.join();
    if (app) return std::puts("built"), 0;
    std::printf("không chạy được ZEL Connect: %s\n", app.error().message.c_str());
    return 1;
}

int read_box(int argc, char** argv) {
    if (argc < 3) return 2;
    HWND box = wait_for_dialog(argv[2]);
    if (!box) return std::puts("no message box"), 1;
    print_dialog(box, "");
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    return 0;
}

int ask(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::filesystem::path folder = argv[2];
    auto core = started(probe_options(argc, argv));
    shell::AppHandle app(core);
    // The application's own question, for 1.2.0 offered to 1.0.0.
    const shell::MessageBox box = zel::update_prompt({.version = "1.2.0", .running_version = "1.0.0"});
    std::thread watcher([box, folder] {
        HWND dialog = wait_for_dialog(box.title);
        if (!dialog) return (void)std::puts("no dialog");
        HWND button = print_dialog(dialog, box.confirm);
        for (int i = 0; i < 300 && !std::filesystem::exists(folder / "click"); ++i) std::this_thread::sleep_for(100ms);
        if (button) ::PostMessageW(button, BM_CLICK, 0, 0);
    });
    auto dialogs = shell::Dialogs::create();
    dialogs->ask(nullptr, box, [app](shell::Result<bool> answer) {
        std::printf("answer: %s\n", !answer ? answer.error().message.c_str() : *answer ? "yes" : "no");
        app.exit(answer && *answer ? 0 : 3);
    });
    const int code = shell::App(core).run();
    watcher.join();
    return code;
}

int save(int argc, char** argv) {
    if (argc < 3) return 2;
    auto core = started(probe_options(argc, argv));
    shell::AppHandle app(core);
    std::thread watcher([] {
        // The system's save dialog: titled as asked, its save button the default one.
        HWND dialog = wait_for_dialog("Lưu báo cáo");
        if (!dialog) return (void)std::puts("no dialog");
        std::printf("dialog: %s\n", text_of(dialog).c_str());
        std::fflush(stdout);
        std::this_thread::sleep_for(500ms);
        ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    shell::SaveDialogOptions options{.title = "Lưu báo cáo", .folder = platform::path_from_utf8(argv[2]), .file_name = "báo cáo.txt",
                                     .filters = {{.name = "Văn bản", .extensions = {"txt"}}}};
    auto dialogs = shell::Dialogs::create();
    // The save dialog needs a window of the application to be modal to; none is given here.
    struct NoWindow final : shell::Window {
        std::string name = "none";
        const std::string& label() const override { return name; }
        void show() override {}
        void hide() override {}
        bool visible() const override { return false; }
        bool focused() const override { return false; }
        bool maximized() const override { return false; }
        bool minimized() const override { return false; }
        void toggle_maximize() override {}
        void unminimize() override {}
        void minimize() override {}
        void focus() override {}
        void on_close_requested(std::function<shell::CloseDecision()>) override {}
        std::string title() const override { return {}; }
        shell::Size inner_size() const override { return {}; }
        double scale_factor() const override { return 1; }
        void navigate(std::string_view) override {}
        std::string url() const override { return {}; }
        void evaluate(std::string_view, std::function<void(shell::Result<std::string>)>) override {}
        void evaluate_in_bridge_world(std::string_view) override {}
    } parent;
    dialogs->save(parent, options, [app](shell::Result<std::optional<std::filesystem::path>> chosen) {
        if (!chosen)
            std::printf("failed: %s\n", chosen.error().message.c_str());
        else if (!*chosen)
            std::puts("cancelled");
        else
            std::printf("chosen: %s\n", platform::path_to_utf8(**chosen).c_str());
        app.exit(chosen && *chosen ? 0 : 3);
    });
    const int code = shell::App(core).run();
    watcher.join();
    return code;
}

int tray(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::filesystem::path log = argv[2];
    auto core = started(probe_options(argc, argv));
    shell::AppHandle app(core);
    auto icon = std::filesystem::path(argv[0]).parent_path() / "probe-icon.png";
    std::ifstream in(icon, std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The application's own menu and tooltip.
    auto made = shell::Tray::create(app, {
        .id = "zel",
        .tooltip = "ZEL Connect",
        .icon_png = png,
        .menu = zel::tray_menu(),
        .on_event = [log](shell::TrayEvent event) {
            append(log, event == shell::TrayEvent::activate       ? "event activate"
                        : event == shell::TrayEvent::context_menu ? "menu shown"
                                                                  : "event other");
        },
        .on_menu = [log, app](std::string_view id) {
            append(log, "menu " + std::string(id));
            if (id == "quit") app.exit(0);
        },
        .on_shown = [log](bool shown) { append(log, shown ? "shown" : "gone"); },
    });
    if (!made) {
        std::fprintf(stderr, "tray: %s\n", made.error().message.c_str());
        return 2;
    }
    append(log, (*made)->shown_now() ? "shown now" : "not shown now");
    return shell::App(core).run();
}

int single(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::filesystem::path log = argv[2];
    auto facility = shell::SingleInstance::create([log](const shell::AppHandle& app, const shell::HandOver& hand_over) {
        std::string line = "hand-over";
        bool quit = false;
        for (std::size_t i = 1; i < hand_over.args.size(); ++i) {
            line += " [" + hand_over.args[i] + "]";
            quit = quit || hand_over.args[i] == "--probe-quit";
        }
        line += " in " + platform::path_to_utf8(hand_over.working_dir);
        append(log, line);
        if (quit) app.exit(0);
    });
    auto core = started(probe_options(argc, argv), {facility});
    if (core->exit_requested) return core->exit_code.load();
    append(log, "running");
    return shell::App(core).run();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "no-runtime") return no_runtime(argc, argv);
    if (mode == "ask") return ask(argc, argv);
    if (mode == "read-box") return read_box(argc, argv);
    if (mode == "tray") return tray(argc, argv);
    if (mode == "save") return save(argc, argv);
    if (mode == "single") return single(argc, argv);
    std::fputs("usage: shell_probe no-runtime | read-box TITLE | ask DIR | save DIR | tray LOG | single LOG ARG...\n", stderr);
    return 2;
}
