#pragma once
// An owned operating-system descriptor, as the platform's interfaces hold one.
#include <utility>

namespace platform {

// Closes one descriptor; implemented by each operating system.
void close_descriptor(int fd);

// Owns one descriptor and closes it when dropped or replaced.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) close_descriptor(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

}  // namespace platform
