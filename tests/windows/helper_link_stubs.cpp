// Stand-ins, for the Windows unit-test programs only, for the window shell's Win32 event
// loop, which these programs do not run: no backend is made, and work posted to the main
// thread runs at once. Each does the least the tests need; none is part of the application.
#include <memory>

#include "shell/app_core.hpp"
#include "shell/main_thread.hpp"

namespace shell {

std::unique_ptr<detail::Backend> detail::make_backend() { return nullptr; }

// No event loop here: the work runs at once on the calling thread.
void post_to_main(std::move_only_function<void()> work) { work(); }

}  // namespace shell
