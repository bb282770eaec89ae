#pragma once
// Large bodies, of a call or of an answer, kept in a file without a name instead of on
// the heap. Up to the threshold a body stays in memory, where it costs less than the
// system calls of a file; past it, holding it in memory would grow the process by the
// body's size (and briefly by more, while it is copied), which for bodies of up to 2 GiB
// is what this avoids.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/unique_handle.hpp"
#include "shell/error.hpp"

namespace shell {

// 8 MiB: small enough that a burst of concurrent exchanges each holding this much stays a
// modest part of the process, large enough that the answers pages exchange every second
// (JSON, small files) never touch a file.
inline constexpr std::size_t file_body_threshold = std::size_t(8) << 20;

// `size` bytes from `offset` of an unnamed file. Copies share the handle; dropping the
// last one closes it, and with it the file's last trace.
struct FileBody {
    std::shared_ptr<const platform::UniqueHandle> file;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;

    platform::NativeHandle handle() const { return file ? file->get() : platform::no_handle; }
};

// A new, empty unnamed file (0600) for a body. It goes to the user's cache folder, on
// disk, whose pages the system can write back under pressure; the runtime folder is used
// only when the cache folder cannot hold an unnamed file, because it is usually a small
// file system in memory (a tenth of it by default), where a body of a gigabyte would fail
// and would cost memory all the same.
Result<platform::UniqueHandle> open_body_file();

// Collects a body as it arrives: in memory up to `threshold` bytes, then in an unnamed
// file whose first `reserve` bytes are left free (for a header the owner writes in front
// of the body later). A failure to write leaves the collector failed; the bytes so far
// are then dropped.
class BodyCollector {
public:
    explicit BodyCollector(std::size_t threshold = file_body_threshold) : threshold_(threshold) {}

    // Room to leave in front of the body, should it go to a file. Set before the first append.
    void reserve_in_front(std::size_t bytes) { reserve_ = bytes; }
    // Announces the body's whole size when known, so a large body goes to a file at once.
    void expect(std::uint64_t size);
    Result<void> append(std::string_view bytes);

    std::uint64_t size() const { return size_; }
    bool in_file() const { return file_.handle() != platform::no_handle; }
    // The body in memory; empty once it went to a file.
    std::string& memory() { return memory_; }
    // The body in its file, from after the reserved room. Only when in_file().
    FileBody take_file() &&;

private:
    Result<void> spill();

    std::size_t threshold_;
    std::size_t reserve_ = 0;
    std::string memory_;
    FileBody file_;
    std::uint64_t size_ = 0;
};

}  // namespace shell
