#include "shell/bridge/file_body.hpp"

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/temporary_file.hpp"

namespace shell {

Result<platform::UniqueHandle> open_body_file() {
    std::string reasons;
    if (auto cache = platform::user_cache_dir()) {
        // The cache folder may not exist yet on a fresh account.
        if (platform::create_directories(*cache)) {
            auto file = platform::open_unnamed_file(*cache);
            if (file) return file;
            reasons = file.error().message;
        }
    }
    if (auto runtime = platform::user_runtime_dir()) {
        auto file = platform::open_unnamed_file(*runtime);
        if (file) return file;
        reasons += (reasons.empty() ? "" : "; ") + file.error().message;
    }
    return fail(reasons.empty() ? "no folder for a temporary file" : reasons);
}

void BodyCollector::expect(std::uint64_t size) {
    if (size > threshold_) {
        // A failure here is not final: the body then collects in memory until it passes
        // the threshold, and the file is tried once more.
        (void)spill();
        return;
    }
    try {
        memory_.reserve(static_cast<std::size_t>(size) + reserve_);
    } catch (...) {
        // Without the reservation the body still grows as it arrives.
    }
}

Result<void> BodyCollector::spill() {
    auto fd = open_body_file();
    if (!fd) return base::failure_of(fd);
    file_.file = std::make_shared<const platform::UniqueHandle>(std::move(*fd));
    file_.offset = reserve_;
    ZEL_TRY(platform::write_at(file_.handle(), memory_, file_.offset));
    std::string().swap(memory_);
    return {};
}

Result<void> BodyCollector::append(std::string_view bytes) {
    if (!in_file() && memory_.size() + bytes.size() > threshold_) ZEL_TRY(spill());
    if (in_file()) {
        ZEL_TRY(platform::write_at(file_.handle(), bytes, file_.offset + size_));
    } else {
        try {
            memory_.append(bytes);
        } catch (const std::bad_alloc&) {
            return fail("out of memory");
        }
    }
    size_ += bytes.size();
    return {};
}

FileBody BodyCollector::take_file() && {
    file_.size = size_;
    return std::move(file_);
}

}  // namespace shell
