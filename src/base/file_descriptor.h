// The one owner of an open file descriptor: it is closed when its owner goes,
// however that happens (a message returned, an allocation thrown). Moves,
// never copies.
#pragma once

#include <unistd.h>

#include <cerrno>

namespace mrmr::detail {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  // Takes over `fd` (-1: none).
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  ~FileDescriptor() { reset(); }

  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset(other.fd_);
      other.fd_ = -1;
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const noexcept { return fd_; }
  bool is_open() const noexcept { return fd_ >= 0; }

  // Closes the descriptor held, if any, and takes over `fd`.
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

  // Closes the descriptor held: 0, or the errno of a failed close (which
  // may tell of a write that did not reach the file). The descriptor is
  // gone either way.
  int close() noexcept {
    if (fd_ < 0) return 0;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

}  // namespace mrmr::detail
