// Writes whose failure is seen: every byte handed over reaches the descriptor
// or the caller learns why not. Used for everything the programs print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mrmr::detail {

// Writes all `size` bytes to fd. A write cut short goes on where it stopped,
// an interrupted one is repeated, and a non-blocking descriptor that answers
// EAGAIN is waited for until it takes more, so nothing is lost to a slow
// reader. Returns 0 once everything is written, otherwise the errno of the
// failure (EPIPE, ENOSPC, EBADF, EIO, ...). Allocates nothing.
int write_all(int fd, const void* data, std::size_t size);

// Standard output of the programs, written line by line. Once a write has
// failed, nothing more is written and every later call fails too: what came
// after a lost line must not appear either.
class LineOutput {
 public:
  explicit LineOutput(int fd) : fd_(fd) {}

  // Writes `line` and a newline with one write; false once anything failed.
  bool line(std::string_view line);
  // "FEATURE SCORE": the 1-based feature number and the score in the
  // format a C++ stream gives a float by default (6 significant digits).
  bool ranking_line(int64_t feature_index, float score);

  bool failed() const { return error_ != 0; }
  int error() const { return error_; }

 private:
  bool put(const char* data, std::size_t size);

  int fd_;
  int error_ = 0;
};

// The programs' standard output.
LineOutput& standard_output();

// The score text of a ranking line, into `out` (at least 32 bytes); returns
// its length.
std::size_t format_score_text(float score, char* out);

}  // namespace mrmr::detail
