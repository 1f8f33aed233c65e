#include "files/stoppable_read.h"

#include <poll.h>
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
