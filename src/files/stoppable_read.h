// Reads that another thread can stop. A reader given a stop flag (see
// mrmr::StopFlag) opens its files with open_unless_stopped, which waits for
// the writer of a named pipe, and reads every block through
// read_unless_stopped, which looks at the flag before the read and, while a
// pipe or a terminal has nothing to read yet, every few milliseconds. A stopped read fails with
// kStoppedError, which takes the way of any failed read: the reader lets go
// of what it holds and leaves its output as it was.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "mrmr/read_options.h"
#include "mrmr/status.h"

namespace mrmr::detail {

// The errno of a read that was stopped.
inline constexpr int kStoppedError = ECANCELED;

inline bool stop_requested(const mrmr::StopFlag* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// A read that failed once its stop flag was set was stopped, whatever its
// message says.
inline mrmr::Status stopped_if_asked(mrmr::Status status, const mrmr::StopFlag* stop) {
  if (status.ok() || !stop_requested(stop)) return status;
  return {mrmr::Status::Code::stopped, "the read was stopped"};
}

// Opens `path` to read as ::open(path, O_RDONLY | O_CLOEXEC) does. With a
// stop flag, a named pipe that no writer has opened yet is waited for in
// short rounds, and the open fails with kStoppedError once the flag is set.
// Returns the descriptor, or -1 with errno set.
int open_unless_stopped(const char* path, const mrmr::StopFlag* stop);

// Up to `count` bytes into `out`: from file offset `offset` by a positional
// read, or from the file position where offset is negative; a read that the
// delivery of a signal breaks off is made again. Returns the bytes read, 0
// at the end of the file, or -1 with errno set (kStoppedError once the stop
// flag, which may be null, is set).
ssize_t read_unless_stopped(int fd, void* out, std::size_t count, int64_t offset,
                            const mrmr::StopFlag* stop);

}  // namespace mrmr::detail
