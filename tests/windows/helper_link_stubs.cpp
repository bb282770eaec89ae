// Stand-ins, for the helper tests' program only, for what the helper layer links against
// but what the Windows build does not have in this tree yet: the known folders and
// file operations of the Windows platform backend, and the window shell's Win32 backend.
// Each fails or does the least the tests need; none is part of the application.
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/temporary_file.hpp"
#include "shell/app_core.hpp"
#include "shell/main_thread.hpp"

namespace platform {

namespace {
std::unexpected<base::Error> not_here() { return base::fail("not available in this test program"); }
}  // namespace

// The helper's log folder is made through this; the tests need it to work.
base::Result<void> create_directories(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) return base::fail(error.message());
    return {};
}

base::Result<void> rename_file(const std::filesystem::path&, const std::filesystem::path&) { return not_here(); }
base::Result<std::filesystem::path> user_data_dir() { return not_here(); }
base::Result<std::filesystem::path> user_state_dir() { return not_here(); }
base::Result<std::filesystem::path> user_cache_dir() { return not_here(); }
base::Result<std::filesystem::path> executable_path() { return not_here(); }
base::Result<void> write_at(NativeHandle, std::string_view, std::uint64_t) { return not_here(); }

}  // namespace platform

namespace shell {

std::unique_ptr<detail::Backend> detail::make_backend() { return nullptr; }

// No event loop here: the work runs at once on the calling thread.
void post_to_main(std::move_only_function<void()> work) { work(); }

}  // namespace shell
