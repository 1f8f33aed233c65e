#include "output/checked_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mrmr::detail {

int write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return EIO;  // nothing taken and no reason given
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    // Non-blocking and full: wait until the reader makes room. POLLERR or
    // POLLHUP wake the wait too, and the next write tells what is wrong.
    pollfd wait{fd, POLLOUT, 0};
    while (::poll(&wait, 1, -1) < 0) {
      if (errno != EINTR) return errno;
    }
    if ((wait.revents & POLLNVAL) != 0) return EBADF;
  }
  return 0;
}

bool LineOutput::put(const char* data, std::size_t size) {
  if (error_ != 0) return false;
  error_ = write_all(fd_, data, size);
  return error_ == 0;
}

bool LineOutput::line(std::string_view line) {
  // Short lines, the usual case, go out in one write with their newline.
  char buffer[512];
  if (line.size() < sizeof buffer) {
    std::memcpy(buffer, line.data(), line.size());
    buffer[line.size()] = '\n';
    return put(buffer, line.size() + 1);
  }
  return put(line.data(), line.size()) && put("\n", 1);
}

std::size_t format_score_text(float score, char* out) {
  // A stream's default float format is printf's %g with 6 significant digits.
  const int length = std::snprintf(out, 32, "%.6g", static_cast<double>(score));
  return length > 0 ? static_cast<std::size_t>(length) : 0;
}

bool LineOutput::ranking_line(int64_t feature_index, float score) {
  char buffer[64];
  int length = std::snprintf(buffer, sizeof buffer, "%lld ",
                             static_cast<long long>(feature_index + 1));
  if (length < 0) length = 0;
  auto used = static_cast<std::size_t>(length);
  used += format_score_text(score, buffer + used);
  buffer[used++] = '\n';
  return put(buffer, used);
}

LineOutput& standard_output() {
  static LineOutput output(STDOUT_FILENO);
  return output;
}

}  // namespace mrmr::detail
