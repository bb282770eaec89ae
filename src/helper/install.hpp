#pragma once
// Installing the helper: the installer script runs under Node.js, its output lines reach
// the page as progress events, and a successful installation starts the helper at once.
#include <asio/awaitable.hpp>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/helper_paths.hpp"
#include "helper/helper_state.hpp"
#include "shell/app.hpp"

namespace zel {

inline constexpr std::string_view helper_progress_event = "helper-progress";
inline constexpr std::string_view install_done_text = "✓ Xong — ZEL Helper đang chạy trong app";
inline constexpr std::string_view install_failed_text = "✖ Chưa cài xong";
inline constexpr std::string_view install_busy_text = "Đang cài ZEL Helper";

using InstallResult = shell::Result<void>;
// Receives one progress text; called from the thread that read it.
using ProgressSink = std::function<void(const std::string&)>;

// Sends one "helper-progress" event with `text` to every window. A failure to send is
// dropped: progress is a courtesy, the installation's result is what counts.
void emit_progress(const shell::AppHandle& app, std::string_view text);

// Where helper packages are downloaded from. The helper knows nothing of the hosts the
// application was built for, so the application provides the address as managed state.
struct HelperPackageSource {
    std::string address;
};

// Splits a stream into lines as it arrives: a line ends at a line feed, which is removed
// together with a carriage return just before it; the rest counts as a last line once the
// stream ends. A line that is not UTF-8 ends the stream there: it and whatever follows are
// never handed out.
class LineSplitter {
public:
    // Hands every line completed by `bytes` to `line`. False once a line was not UTF-8.
    bool feed(std::string_view bytes, const std::function<void(const std::string&)>& line);
    // Hands out the unterminated last line, if any.
    void finish(const std::function<void(const std::string&)>& line);

private:
    std::string pending_;
    bool stopped_ = false;
};

// What the installer's standard error shows: its last five lines, last first, each
// without its line end; none when the text is empty.
std::vector<std::string> error_tail(std::string_view text);
// The detail of a failed installation: the last line of the standard error ("" when the
// text ends with an empty line), or "không rõ" when the installer wrote nothing there.
std::string error_detail(std::string_view text);

// The blocking part of an installation: runs the installer and, when it succeeds, sets
// the keep flag and starts the helper. Progress goes to `progress`.
InstallResult run_installer(HelperProc& proc, const HelperPaths& paths, const std::string& package_address,
                            const ProgressSink& progress);

// The installing flag as a try-lock: true when this caller now holds it.
bool begin_installation();
// Clears the flag and sends the final event for `result`.
void end_installation(const InstallResult& result, const ProgressSink& progress);

// One installation at a time, for helper_install and helper_migrate alike: "Đang cài ZEL
// Helper" at once, without any event, while another one runs.
asio::awaitable<InstallResult> install_helper(const shell::AppHandle& app);

}  // namespace zel
