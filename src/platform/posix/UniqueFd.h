/*
 * Owns one POSIX descriptor, closed on destruction unless release() gives it up; -1 means none,
 * and moves leave the source at -1.
 */
#pragma once
// A file descriptor closed when its owner goes.

#include <unistd.h>

#include <utility>

namespace nexa {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // Closes the held descriptor before taking over; the self-check keeps it from closing its own.
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace nexa
