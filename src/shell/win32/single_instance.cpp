// Single instance on Windows: a named mutex for the application identifier, in the
// session's namespace, marks the running copy; creating it is atomic, so of two starts at
// the same moment exactly one becomes the running copy. A later start finds the running
// copy's hidden window by its class (made from the identifier), hands it its command line
// and working folder by WM_COPYDATA, and ends with 0.
//
// Any program of the desktop can send a window WM_COPYDATA, so both ends check the other:
// the later start sends only to a window of a process of its own user, and the running copy
// takes only a message that names a window of its own user's process as the sender and
// whose content is well formed and of bounded size.
#include "shell/facilities/single_instance.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "platform/utf8_path.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/wide.hpp"
#include "shell/app.hpp"
#include "shell/main_thread.hpp"
#include "shell/win32/message_window.hpp"

namespace shell {
namespace {

using platform::windows::Handle;

// Marks a hand-over among the WM_COPYDATA messages a window may get ("ZEL1").
constexpr ULONG_PTR hand_over_tag = 0x5A454C31;
// A command line holds at most 32767 UTF-16 units; its UTF-8 form, with a working folder
// beside it, stays far below this.
constexpr DWORD largest_hand_over = 256 * 1024;
// How long a later start waits for the running copy to take its hand-over.
constexpr UINT hand_over_timeout_ms = 10'000;

// The user a process runs as, from its access token.
std::optional<std::vector<std::byte>> token_user(HANDLE process) {
    HANDLE token_value = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token_value)) return std::nullopt;
    Handle token(token_value);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<std::byte> user(size);
    if (!::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) return std::nullopt;
    return user;
}

// Whether the process that owns `window` runs as the same user as this one. A process that
// cannot be opened or read is not.
bool window_of_own_user(HWND window) {
    DWORD pid = 0;
    if (!window || !::GetWindowThreadProcessId(window, &pid) || pid == 0) return false;
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return false;
    auto theirs = token_user(process.get());
    auto ours = token_user(::GetCurrentProcess());
    if (!theirs || !ours) return false;
    return ::EqualSid(reinterpret_cast<TOKEN_USER*>(theirs->data())->User.Sid,
                      reinterpret_cast<TOKEN_USER*>(ours->data())->User.Sid) != FALSE;
}

// The hand-over as sent: the working folder, then each argument, each ended by a NUL.
std::string encode(const HandOver& hand_over) {
    std::string out = platform::path_to_utf8(hand_over.working_dir);
    out += '\0';
    for (const auto& arg : hand_over.args) {
        out += arg;
        out += '\0';
    }
    return out;
}

// The reverse, refusing anything that is not what encode() makes: no fields, one without
// its NUL, text that is not UTF-8.
std::optional<HandOver> decode(std::string_view bytes) {
    if (bytes.empty() || bytes.back() != '\0') return std::nullopt;
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\0', start);
        fields.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    HandOver hand_over;
    for (auto field : fields)
        if (!base::is_utf8(field)) return std::nullopt;
    if (!fields.front().empty()) hand_over.working_dir = platform::path_from_utf8(fields.front());
    for (std::size_t i = 1; i < fields.size(); ++i) hand_over.args.emplace_back(fields[i]);
    return hand_over;
}

class MutexSingleInstance final : public SingleInstance {
public:
    explicit MutexSingleInstance(Callback on_second_start) : SingleInstance(std::move(on_second_start)) {}

    Result<void> initialise(AppHandle& app) override {
        HWND own = detail::message_window();
        if (!own) return fail("single instance: the application's hidden window has not been made yet");
        auto name = platform::windows::to_wide("Local\\" + app.id() + ".single-instance");
        if (!name) return fail("single instance: the identifier is not text: " + name.error().message);
        // Held until the process ends; the system lets it go then, however it ends.
        mutex_ = Handle(::CreateMutexW(nullptr, FALSE, name->c_str()));
        if (!mutex_) return platform::windows::last_error("single instance: cannot create the application's mutex");
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            app_ = app;
            detail::on_message(WM_COPYDATA, [this](WPARAM sender, LPARAM data) -> std::optional<LRESULT> {
                return received(reinterpret_cast<HWND>(sender), reinterpret_cast<const COPYDATASTRUCT*>(data));
            });
            return {};
        }
        // Another copy runs: hand over and end, whatever becomes of the hand-over.
        if (auto sent = hand_over(app, own); !sent)
            std::fprintf(stderr, "%s runs already but did not take this start's command line: %s\n",
                         app.name().c_str(), sent.error().message.c_str());
        app.exit(0);
        return {};
    }

private:
    Result<void> hand_over(const AppHandle& app, HWND own) {
        const std::wstring type = detail::message_window_class(app.id());
        HandOver hand_over{.args = app.args()};
        std::error_code error;
        hand_over.working_dir = std::filesystem::current_path(error);
        const std::string bytes = encode(hand_over);
        if (bytes.size() > largest_hand_over) return fail("the command line is too long to hand over");
        // The running copy makes its hidden window before its mutex. Another start of the
        // same application may have a window of that class too (one handing over at the
        // same moment, or one that hangs), so each is tried until one takes the hand-over.
        Result<void> outcome = fail("its window was not found");
        HWND running = nullptr;
        while ((running = ::FindWindowExW(nullptr, running, type.c_str(), nullptr))) {
            if (running == own) continue;
            outcome = send(running, own, bytes);
            if (outcome) return outcome;
        }
        return outcome;
    }

    static Result<void> send(HWND running, HWND own, const std::string& bytes) {
        if (!window_of_own_user(running)) return fail("the window found belongs to another user");
        // The running copy is about to bring its window forward for this start, which
        // Windows allows only to the foreground process or one it allowed.
        DWORD pid = 0;
        ::GetWindowThreadProcessId(running, &pid);
        ::AllowSetForegroundWindow(pid);
        COPYDATASTRUCT data{.dwData = hand_over_tag,
                            .cbData = static_cast<DWORD>(bytes.size()),
                            .lpData = const_cast<char*>(bytes.data())};
        DWORD_PTR answer = 0;
        if (!::SendMessageTimeoutW(running, WM_COPYDATA, reinterpret_cast<WPARAM>(own), reinterpret_cast<LPARAM>(&data),
                                   SMTO_ABORTIFHUNG | SMTO_BLOCK, hand_over_timeout_ms, &answer))
            return platform::windows::last_error("it did not answer");
        if (answer != TRUE) return fail("it refused the hand-over");
        return {};
    }

    // The running copy's side. The message is answered at once (the sender waits for it);
    // what the hand-over asks for runs afterwards from the loop.
    std::optional<LRESULT> received(HWND sender, const COPYDATASTRUCT* data) {
        if (!data || data->dwData != hand_over_tag) return std::nullopt;
        if (data->cbData == 0 || data->cbData > largest_hand_over || !data->lpData) return FALSE;
        if (!window_of_own_user(sender)) return FALSE;
        auto hand_over = decode(std::string_view(static_cast<const char*>(data->lpData), data->cbData));
        if (!hand_over || hand_over->args.empty() || !app_) return FALSE;
        post_to_main([this, hand_over = std::move(*hand_over)] { handed_over(*app_, hand_over); });
        return TRUE;
    }

    Handle mutex_;
    std::optional<AppHandle> app_;
};

}  // namespace

std::shared_ptr<SingleInstance> SingleInstance::create(Callback on_second_start) {
    return std::make_shared<MutexSingleInstance>(std::move(on_second_start));
}

}  // namespace shell
