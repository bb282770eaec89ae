// The opener facility on Windows: the shell's default handler for a URL (ShellExecuteW),
// and Explorer showing a file selected in its folder.
#include "shell/facilities/opener.hpp"

#include "platform/windows/win32.hpp"  // first: the system headers below need its settings

#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "platform/utf8_path.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/wide.hpp"
#include "shell/main_thread.hpp"

namespace shell {
namespace {

class ShellOpener final : public Opener {
public:
    Result<void> open_url(std::string_view url) override {
        if (!opener_allows_scheme(url))
            return fail("refusing to open " + std::string(url) + ": only http, https, mailto and tel links are opened");
        auto wide = platform::windows::to_wide(url);
        if (!wide) return fail("cannot open the link: " + wide.error().message);
        // The link goes to the handler registered for its scheme, never to a program of
        // its naming: the scheme was checked above, and no parameters or folder are given.
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        info.lpVerb = L"open";
        info.lpFile = wide->c_str();
        info.nShow = SW_SHOWNORMAL;
        if (!::ShellExecuteExW(&info)) return platform::windows::last_error("no handler");
        return {};
    }

    void reveal_item(const std::filesystem::path& path, std::move_only_function<void(Result<void>)> done) override {
        Result<void> outcome = reveal(path);
        // The caller hears the answer from the loop, as from the desktop on Linux.
        post_to_main([done = std::move(done), outcome = std::move(outcome)]() mutable { done(std::move(outcome)); });
    }

private:
    static Result<void> reveal(const std::filesystem::path& path) {
        PIDLIST_ABSOLUTE item = nullptr;
        const HRESULT parsed = ::SHParseDisplayName(path.wstring().c_str(), nullptr, &item, 0, nullptr);
        if (FAILED(parsed))
            return platform::windows::failure("cannot name " + platform::path_to_utf8(path), parsed);
        const HRESULT shown = ::SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
        ::CoTaskMemFree(item);
        if (FAILED(shown)) return platform::windows::failure("the file manager did not show the item", shown);
        return {};
    }
};

}  // namespace

std::shared_ptr<Opener> Opener::create() { return std::make_shared<ShellOpener>(); }

}  // namespace shell
