// Stand-ins, for the shell probe only, for what the shell links against but this tree does
// not have for Windows yet: the web window (which wine could not run) and the known
// folders. Each fails; none is part of the application.
#include <filesystem>
#include <memory>

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "shell/win32/web_window.hpp"

namespace platform {

namespace {
std::unexpected<base::Error> not_here() { return base::fail("not available in this test program"); }
}  // namespace

base::Result<std::filesystem::path> user_data_dir() { return not_here(); }
base::Result<std::filesystem::path> user_state_dir() { return not_here(); }
base::Result<std::filesystem::path> user_cache_dir() { return not_here(); }
base::Result<std::filesystem::path> executable_path() { return not_here(); }
base::Result<void> overwrite_file(const std::filesystem::path&, std::string_view) { return not_here(); }

}  // namespace platform

namespace shell::detail {

Result<std::unique_ptr<Window>> create_web_window(AppCore&, WindowOptions) {
    return fail("no web window in this test program");
}
HWND native_window(const Window&) { return nullptr; }

}  // namespace shell::detail
