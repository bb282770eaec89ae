/*
 * Runs the system's save dialog once and turns its outcome into a path, an empty optional for a
 * cancel, or an error. Everything the dialog shows is set before Show, so text that cannot be
 * converted ends the call with nothing on screen. Show blocks until the person has answered, and
 * only then is the result asked for. The small COM holder releases the interfaces on every way
 * out, early returns included.
 */
#include "shell/win32/save_chooser.hpp"

#include "platform/windows/win32.hpp"  // first: the system headers below need its settings

#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "platform/windows/system_error.hpp"
#include "platform/windows/wide.hpp"

namespace shell::detail {
namespace {

using platform::windows::check_hresult;
using platform::windows::to_wide;

// Releases a COM interface when it goes.
template <class T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
    // For calls that return an interface through a pointer argument. It overwrites without
    // releasing, so it is meant for a holder that is still empty.
    T** out() { return &p; }
    T* operator->() const { return p; }
};

}  // namespace

Result<std::optional<std::filesystem::path>> show_save_chooser(HWND owner, const SaveDialogOptions& options) {
    ComPtr<IFileSaveDialog> dialog;
    ZEL_TRY(check_hresult(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IFileSaveDialog, reinterpret_cast<void**>(dialog.out())),
                          "cannot make the save dialog"));
    FILEOPENDIALOGOPTIONS flags = 0;
    ZEL_TRY(check_hresult(dialog->GetOptions(&flags), "cannot read the save dialog's options"));
    // Added to the flags just read rather than replacing them, so the dialog's own defaults stay
    // in force.
    ZEL_TRY(check_hresult(dialog->SetOptions(flags | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_NOREADONLYRETURN |
                                             FOS_PATHMUSTEXIST),
                          "cannot set the save dialog's options"));
    if (!options.title.empty()) {
        auto title = to_wide(options.title);
        if (!title) return fail("the save dialog's title is not text: " + title.error().message);
        dialog->SetTitle(title->c_str());
    }
    if (!options.folder.empty()) {
        // A folder that cannot be opened leaves the dialog in its own default one; the
        // person can still go anywhere, so the failure is dropped here.
        ComPtr<IShellItem> folder;
        if (SUCCEEDED(::SHCreateItemFromParsingName(options.folder.wstring().c_str(), nullptr, IID_IShellItem,
                                                    reinterpret_cast<void**>(folder.out()))))
            dialog->SetFolder(folder.p);
    }
    if (!options.file_name.empty()) {
        auto name = to_wide(options.file_name);
        if (!name) return fail("the proposed file name is not text: " + name.error().message);
        dialog->SetFileName(name->c_str());
    }
    // The filters' texts must outlive the call that takes them.
    std::vector<std::wstring> names, patterns;
    // Each filter becomes one name and one pattern at the same index: extensions "png" and "jpg"
    // give "*.png;*.jpg". Extensions are expected without their dot, and "*" stands for any file.
    for (const auto& filter : options.filters) {
        auto name = to_wide(filter.name);
        if (!name) return fail("a filter's name is not text: " + name.error().message);
        std::wstring pattern;
        for (const auto& extension : filter.extensions) {
            auto wide = to_wide(extension);
            if (!wide) return fail("a filter's extension is not text: " + wide.error().message);
            if (!pattern.empty()) pattern += L';';
            pattern += extension == "*" ? std::wstring(L"*.*") : L"*." + *wide;
        }
        names.push_back(std::move(*name));
        // A filter that lists no extensions matches every file, rather than handing the dialog an
        // empty pattern.
        patterns.push_back(pattern.empty() ? std::wstring(L"*.*") : std::move(pattern));
    }
    if (!names.empty()) {
        std::vector<COMDLG_FILTERSPEC> specs;
        // The pointers are taken only now that both vectors have stopped growing: a reallocation
        // moves the strings, and a short one keeps its characters inside itself, so an earlier
        // pointer could dangle.
        for (std::size_t i = 0; i < names.size(); ++i) specs.push_back({names[i].c_str(), patterns[i].c_str()});
        ZEL_TRY(check_hresult(dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data()),
                              "cannot set the save dialog's filters"));
    }

    const HRESULT shown = dialog->Show(owner);
    // A cancel arrives as a failure code, so it has to be picked out before the general check,
    // which would report it as an error.
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::filesystem::path>();
    ZEL_TRY(check_hresult(shown, "the save dialog failed"));
    ComPtr<IShellItem> item;
    ZEL_TRY(check_hresult(dialog->GetResult(item.out()), "the save dialog gave no file"));
    PWSTR path = nullptr;
    // FOS_FORCEFILESYSTEM keeps out places without a path, so this fails only for a
    // location the system could not name.
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path)
        return fail("the chosen file is not on a local disk");
    // Copies the text, which the shell allocated and which is freed right after.
    std::filesystem::path chosen(path);
    ::CoTaskMemFree(path);
    return std::optional<std::filesystem::path>(std::move(chosen));
}

}  // namespace shell::detail
