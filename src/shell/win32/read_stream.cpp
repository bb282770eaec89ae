/*
 * Serves answer bodies to the engine as read-only COM streams, backed either by a string or by a
 * slice of an open file. Which constructor ran decides where Read fetches its bytes; Seek, Stat
 * and the end-of-stream arithmetic use just the size and position, so they behave alike for both.
 * Read and Seek take the same mutex, because each uses and then moves the one shared position.
 */
#include "shell/win32/read_stream.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

namespace shell::detail::win32 {
namespace {

// COM objects are deleted by their own Release, through their own type, never through
// the interface, which by COM's design has no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// A read-only stream. Writing, copying and locking are not offered: the engine only
// reads an answer, and may seek in it and ask its size.
class ReadStream final : public Unknown<Answers<IStream, IID_IStream, IID_ISequentialStream>> {
public:
    explicit ReadStream(std::string bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}
    explicit ReadStream(FileBody file) : file_(std::move(file)), size_(file_->size) {}

    HRESULT STDMETHODCALLTYPE Read(void* into, ULONG wanted, ULONG* got) override {
        if (!into) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(mutex_);
        // Seek may leave the position past the end, so it is clamped before the unsigned
        // subtraction: size 10 and position 15 give 0 left, not a huge wrapped number.
        const std::uint64_t left = size_ - std::min(position_, size_);
        ULONG count = static_cast<ULONG>(std::min<std::uint64_t>(wanted, left));
        if (count > 0 && !file_) {
            std::memcpy(into, bytes_.data() + position_, count);
        } else if (count > 0) {
            // A positioned read: the file's own position is not shared with anyone else.
            const std::uint64_t at = file_->offset + position_;
            // The position counts from the start of the slice, so a slice at offset 100 read from
            // position 20 starts at file byte 120. The 64-bit sum is split over two 32-bit halves,
            // which lets slices lie beyond 4 GiB.
            OVERLAPPED where{};
            where.Offset = static_cast<DWORD>(at);
            where.OffsetHigh = static_cast<DWORD>(at >> 32);
            DWORD read = 0;
            if (!ReadFile(static_cast<HANDLE>(file_->handle()), into, count, &read, &where))
                return HRESULT_FROM_WIN32(GetLastError());
            // The system may deliver less than asked; only the bytes that arrived move the
            // position. A failed read has already returned, leaving the position where it was.
            count = read;
        }
        position_ += count;
        if (got) *got = count;
        // With 10 bytes, position 8 and 4 wanted, 2 are delivered with S_FALSE, which is still a
        // success code.
        return count < wanted ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
        std::lock_guard lock(mutex_);
        std::int64_t base = 0;
        switch (origin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = static_cast<std::int64_t>(position_); break;
        case STREAM_SEEK_END: base = static_cast<std::int64_t>(size_); break;
        default: return STG_E_INVALIDFUNCTION;
        }
        // Size 10 with STREAM_SEEK_END and a move of -4 gives 6. A negative target is refused with
        // the position unchanged.
        const std::int64_t target = base + move.QuadPart;
        if (target < 0) return STG_E_INVALIDFUNCTION;
        position_ = static_cast<std::uint64_t>(target);
        if (now) now->QuadPart = position_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        // For a file this is the length of the slice, not of the whole file. The name stays null,
        // so the caller has no string to free.
        stat->cbSize.QuadPart = size_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

private:
    ~ReadStream() = default;

    std::mutex mutex_;
    std::string bytes_;
    std::optional<FileBody> file_;
    // Must stay declared after bytes_ and file_: members are initialised in declaration order, and
    // the constructors take the size from those two.
    const std::uint64_t size_;
    std::uint64_t position_ = 0;
};

#pragma GCC diagnostic pop

}  // namespace

ComPtr<IStream> memory_stream(std::string bytes) {
    ComPtr<IStream> stream;
    stream.Attach(new ReadStream(std::move(bytes)));
    return stream;
}

ComPtr<IStream> file_stream(FileBody body) {
    ComPtr<IStream> stream;
    stream.Attach(new ReadStream(std::move(body)));
    return stream;
}

}  // namespace shell::detail::win32
