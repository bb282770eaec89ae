#pragma once

namespace zel {

// Assembles and runs the application; ends the process with the event loop's exit
// code, or with a failure code after a fatal message on standard error.
[[noreturn]] void run_application(int argc, char** argv);

}  // namespace zel
