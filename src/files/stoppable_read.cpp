#include "files/stoppable_read.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mrmr::detail {

namespace {

// How long a wait for input lasts before the stop flag is looked at again.
constexpr int kStopCheckMilliseconds = 5;

// Waits until fd has input (or its end, or an error, which the read then
// reports); false once the stop flag is set. A regular file always has input.
bool wait_for_input(int fd, const mrmr::StopFlag* stop) {
  for (;;) {
    if (stop_requested(stop)) return false;
    pollfd watched{fd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, kStopCheckMilliseconds);
    if (ready != 0 && !(ready < 0 && errno == EINTR)) return true;
  }
}

}  // namespace

int open_unless_stopped(const char* path, const mrmr::StopFlag* stop) {
  if (stop == nullptr) return ::open(path, O_RDONLY | O_CLOEXEC);
  // Opened without waiting: a named pipe then has input, or its end, only
  // once a writer has come, which is waited for as a read waits.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info {};
  const bool pipe = ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
  if ((pipe && !wait_for_input(fd, stop)) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int error = pipe && stop_requested(stop) ? kStoppedError : errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

ssize_t read_unless_stopped(int fd, void* out, std::size_t count, int64_t offset,
                            const mrmr::StopFlag* stop) {
  for (;;) {
    if (stop != nullptr && !wait_for_input(fd, stop)) {
      errno = kStoppedError;
      return -1;
    }
    const ssize_t got = offset >= 0 ? ::pread(fd, out, count, static_cast<off_t>(offset))
                                    : ::read(fd, out, count);
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace mrmr::detail
