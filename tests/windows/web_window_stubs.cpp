// Stand-ins, for the web window's test program only, for the Windows platform backend's
// unnamed files and runtime folder, which the bridge's bodies link against and which this
// tree does not have yet. Each fails; the test never reaches them.
#include "platform/folders.hpp"
#include "platform/temporary_file.hpp"

namespace platform {

base::Result<std::filesystem::path> user_runtime_dir() { return base::fail("not available in this test program"); }
base::Result<UniqueHandle> open_unnamed_file(const std::filesystem::path&) {
    return base::fail("not available in this test program");
}
base::Result<std::size_t> read_at(NativeHandle, char*, std::size_t, std::uint64_t) {
    return base::fail("not available in this test program");
}

}  // namespace platform
