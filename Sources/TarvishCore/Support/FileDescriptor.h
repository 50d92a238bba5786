#pragma once

#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace tarvish {

// An open file descriptor, closed when the owner goes away.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    // Closes it now, where a failure to close (a late write error) matters. Throws std::system_error.
    void close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "close");
    }

private:
    int fd_;
};

} // namespace tarvish
