#pragma once
// An owned operating-system handle, as the platform's interfaces hold one: a file
// descriptor on Linux, a kernel object's handle on Windows.
#include <utility>

namespace platform {

// The system's own value for an open file, pipe or process. It is a type alias rather
// than a backend's choice because every interface that hands one out is shared by both
// systems, and Windows' HANDLE is a pointer, which this header may not take from
// <windows.h> (only the Windows backend includes that).
#ifdef _WIN32
using NativeHandle = void*;
// No handle. Windows calls that fail with INVALID_HANDLE_VALUE instead are turned into
// this by the backend before a UniqueHandle sees them.
inline constexpr NativeHandle no_handle = nullptr;
#else
using NativeHandle = int;
inline constexpr NativeHandle no_handle = -1;
#endif

// Closes one handle; implemented by each operating system.
void close_handle(NativeHandle handle);

// Owns one handle and closes it when dropped or replaced.
class UniqueHandle {
public:
    explicit UniqueHandle(NativeHandle handle = no_handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    NativeHandle get() const { return handle_; }
    bool valid() const { return handle_ != no_handle; }
    explicit operator bool() const { return valid(); }
    NativeHandle release() { return std::exchange(handle_, no_handle); }
    void reset(NativeHandle handle = no_handle) {
        if (valid()) close_handle(handle_);
        handle_ = handle;
    }

private:
    NativeHandle handle_;
};

}  // namespace platform
