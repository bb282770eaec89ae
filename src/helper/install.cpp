#include "helper/install.hpp"

#include <array>
#include <future>

#include "base/utf8.hpp"
#include "helper/node.hpp"
#include "helper/spawn.hpp"
#include "platform/files.hpp"
#include "platform/utf8_path.hpp"
#include "runtime/runtime.hpp"

namespace zel {
namespace {

// The lines of a text: pieces between line feeds, each without a carriage return just
// before its line feed; a final line feed ends the last line instead of starting an empty one.
std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

// Reads a stream to its end; a read error ends it and keeps what came before.
std::string read_all(platform::ReadPipe& pipe) {
    std::string text;
    std::array<char, 8192> buffer;
    for (;;) {
        auto n = pipe.read(buffer);
        if (!n || *n == 0) return text;
        text.append(buffer.data(), *n);
    }
}

// The standard-error reader: the whole stream as text (empty when it is not UTF-8), its
// last lines sent as progress once the stream has ended.
std::string collect_errors(platform::ReadPipe pipe, const ProgressSink& progress) {
    std::string text = read_all(pipe);
    if (!base::is_utf8(text)) text.clear();
    for (const auto& line : error_tail(text)) progress(line);
    return text;
}

// Sends each line of standard output as it arrives.
void relay_output(platform::ReadPipe pipe, const ProgressSink& progress) {
    LineSplitter lines;
    std::array<char, 8192> buffer;
    for (;;) {
        auto n = pipe.read(buffer);
        if (!n) return;  // the lines read so far were sent; an unfinished one is dropped
        if (*n == 0) break;
        if (!lines.feed(std::string_view(buffer.data(), *n), progress)) return;
    }
    lines.finish(progress);
}

}  // namespace

void emit_progress(const shell::AppHandle& app, std::string_view text) {
    // Progress is a courtesy and the installation's result is what counts, so an event
    // that cannot be written is dropped here. The lines are checked to be UTF-8 before
    // they get this far, which is the only reason writing one could fail.
    (void)app.emit(helper_progress_event, nlohmann::json(std::string(text)));
}

bool LineSplitter::feed(std::string_view bytes, const std::function<void(const std::string&)>& line) {
    if (stopped_) return false;
    pending_.append(bytes);
    std::size_t start = 0;
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n', start)) {
        std::string_view text(pending_.data() + start, end - start);
        if (!base::is_utf8(text)) {
            stopped_ = true;
            pending_.clear();
            return false;
        }
        if (text.ends_with('\r')) text.remove_suffix(1);
        line(std::string(text));
        start = end + 1;
    }
    pending_.erase(0, start);
    return true;
}

void LineSplitter::finish(const std::function<void(const std::string&)>& line) {
    if (stopped_ || pending_.empty()) return;
    if (base::is_utf8(pending_)) line(pending_);
    pending_.clear();
    stopped_ = true;
}

std::vector<std::string> error_tail(std::string_view text) {
    auto lines = text_lines(text);
    std::vector<std::string> tail;
    for (auto it = lines.rbegin(); it != lines.rend() && tail.size() < 5; ++it) tail.emplace_back(*it);
    return tail;
}

std::string error_detail(std::string_view text) {
    if (text.empty()) return "không rõ";
    return std::string(text_lines(text).back());
}

InstallResult run_installer(HelperProc& proc, const HelperPaths& paths, const std::string& package_address,
                            const ProgressSink& progress) {
    auto node = find_node(paths);
    if (!node) return shell::fail("Không tìm thấy Node.js trong app hoặc trên máy");
    auto home = helper_home(paths);
    if (!home) return shell::fail("Không tìm thấy thư mục dữ liệu của app");
    if (!paths.resource_dir) return shell::fail(paths.resource_dir_error);
    auto script = *paths.resource_dir / "resources" / "helper-bootstrap.mjs";
    ZEL_TRY(platform::create_directories(*home));

    std::error_code ec;
    auto working_dir = std::filesystem::current_path(ec);
    if (ec) return shell::fail("Không chạy được bộ cài: " + ec.message());
    auto installer = platform::ChildProcess::spawn({
        .program = *node,
        .args = {platform::path_to_utf8(script), platform::path_to_utf8(*home), package_address},
        .working_dir = working_dir,
        .environment = child_environment(child_path_list(*node, paths)),
        .inherit_input = true,
        .pipe_output = true,
    });
    if (!installer) return shell::fail("Không chạy được bộ cài: " + installer.error().message);

    // Standard error is read on a thread of its own, so that neither stream can fill up
    // while the other is being read.
    auto errors = std::async(std::launch::async, collect_errors, std::move(*installer->take_error()), progress);
    relay_output(std::move(*installer->take_output()), progress);
    int exit_code = installer->wait();
    std::string error_text = errors.get();

    if (exit_code != 0) return shell::fail("Cài ZEL Helper lỗi: " + error_detail(error_text));
    helper_keep_flag = true;
    return spawn_helper(proc, paths);
}

bool begin_installation() { return !helper_installing_flag.exchange(true); }

void end_installation(const InstallResult& result, const ProgressSink& progress) {
    helper_installing_flag = false;
    progress(std::string(result ? install_done_text : install_failed_text));
}

asio::awaitable<InstallResult> install_helper(const shell::AppHandle& app) {
    if (!begin_installation()) co_return shell::fail(std::string(install_busy_text));
    ProgressSink progress = [app](const std::string& text) { emit_progress(app, text); };
    // The application always provides the address; without it the installer is handed an
    // empty one and fails with its own message.
    auto* source = app.state<HelperPackageSource>();
    auto install = [app, progress, address = source ? source->address : std::string()] {
        return run_installer(helper_proc(app), helper_paths(app), address, progress);
    };
    InstallResult result = co_await app.runtime().blocking(install);
    end_installation(result, progress);
    co_return result;
}

}  // namespace zel
