// Lines of a text file, read in large blocks: each line without its "\n"
// and without a "\r" before it. A line longer than the block makes the
// block grow to hold it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mrmr/read_options.h"

namespace mrmr::detail {

// Where the bytes come from: a file from `offset` to `end` (-1: to its end),
// read by positional reads when `positional` (several readers may share the
// file), or bytes held in memory. A file is read until `stop`, when given,
// is set (the read then fails with kStoppedError).
struct LineSource {
  int fd = -1;
  bool positional = false;
  int64_t offset = 0;
  int64_t end = -1;
  std::string_view memory;  // used when fd < 0
  const mrmr::StopFlag* stop = nullptr;
};

class LineReader {
 public:
  static constexpr int64_t kBlockBytes = int64_t{4} << 20;

  // Reads blocks of block_bytes (more when a line is longer).
  explicit LineReader(const LineSource& source, int64_t first_line_number = 1,
                      int64_t block_bytes = kBlockBytes);

  // The next line; false at the end of the source or on a read error
  // (read_error() is then its errno). Throws std::bad_alloc when the block
  // cannot grow to hold a line.
  bool next(std::string_view& line);

  // The 1-based number of the line that next() returned last.
  int64_t line_number() const { return line_number_ - 1; }
  // Bytes of the source consumed so far, lines and their ends.
  int64_t bytes_done() const { return consumed_; }
  int read_error() const { return read_error_; }

 private:
  bool fill();

  LineSource source_;
  std::unique_ptr<char[]> buffer_;
  int64_t block_bytes_;
  int64_t capacity_ = 0;
  int64_t begin_ = 0;     // next unread byte in the buffer
  int64_t end_ = 0;       // one past the last byte in the buffer
  int64_t position_ = 0;  // file offset of the next read
  int64_t consumed_ = 0;
  int64_t line_number_ = 1;
  bool at_end_ = false;
  int read_error_ = 0;
};

// Opens a file to read; an empty result means fd is open, otherwise it is
// the message that says why not. size is -1 for a file that is not regular.
// With a stop flag, a named pipe's writer is waited for only until it is set.
std::string open_input_file(const std::string& path, int& fd, int64_t& size,
                            const mrmr::StopFlag* stop);

// Reads everything from fd into `out`; 0 or the errno of a failed read
// (kStoppedError once `stop`, when given, is set).
int read_all(int fd, std::string& out, const mrmr::StopFlag* stop);

// Spaces and tabs, the blanks that a field or a line may hold around its text.
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A line that holds nothing but blanks (most lines are told apart by their
// first character).
bool holds_only_blanks(std::string_view line);
inline bool is_blank_line(std::string_view line) {
  return line.empty() || (is_blank(line[0]) && holds_only_blanks(line));
}

// Splits a line at runs of blanks: the next field, false when none is left.
bool next_word(std::string_view& rest, std::string_view& word);

}  // namespace mrmr::detail
