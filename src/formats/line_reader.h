// Lines of a text file, read in large blocks: each line without its "\n"
// and without a "\r" before it. A line longer than the block makes the
// block grow to hold it, up to a bound: a file that is no text (/dev/zero)
// would otherwise be read until memory runs out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/file_descriptor.h"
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

// The bytes before its newline that a line must stay below: in delimited
// text, whose rows hold every feature (a header of a million names is some
// 10 MB), and in the files of one short record a line (.bim, .fam,
// phenotypes, feature names).
inline constexpr int64_t kLongestTextRow = int64_t{1} << 30;
inline constexpr int64_t kLongestRecordLine = int64_t{1} << 20;

// "PATH: line L: 1 MiB or more; a line must be shorter".
std::string line_too_long_message(const std::string& path, int64_t line, int64_t longest_line);

class LineReader {
 public:
  static constexpr int64_t kBlockBytes = int64_t{4} << 20;

  // Reads blocks of block_bytes (more when a line is longer); a line whose
  // text (without its end, "\r\n" or "\n") has longest_line bytes or more
  // ends the reading.
  explicit LineReader(const LineSource& source, int64_t first_line_number = 1,
                      int64_t block_bytes = kBlockBytes, int64_t longest_line = kLongestTextRow);

  // The next line; false at the end of the source, on a read error
  // (read_error() is then its errno) or at a line too long. Throws
  // std::bad_alloc when the block cannot grow to hold a line.
  bool next(std::string_view& line);

  // Why next() returned false, as the message naming `path`: a read error
  // or a line too long; empty at the end of the source.
  std::string problem(const std::string& path) const;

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
  int64_t longest_line_;
  int64_t capacity_ = 0;
  int64_t begin_ = 0;     // next unread byte in the buffer
  int64_t end_ = 0;       // one past the last byte in the buffer
  int64_t position_ = 0;  // file offset of the next read
  int64_t consumed_ = 0;
  int64_t line_number_ = 1;
  bool at_end_ = false;
  int read_error_ = 0;
  int64_t long_line_ = 0;  // the number of the line too long, 0 if none
};

// Opens a file to read; an empty result means fd is open, otherwise it is
// the message that says why not. size is -1 for a file that is not regular.
// With a stop flag, a named pipe's writer is waited for only until it is set.
std::string open_input_file(const std::string& path, FileDescriptor& fd, int64_t& size,
                            const mrmr::StopFlag* stop = nullptr);

// Reads everything from fd into `out`; empty, or the message naming `path`
// of a failed read (the errno kStoppedError once `stop`, when given, is
// set), or of a line not yet ended that has reached longest_line bytes,
// where the reading stops. (The lines ended before are checked by the
// LineReader that reads them from `out`.)
std::string read_all(const std::string& path, int fd, std::string& out, int64_t longest_line,
                     const mrmr::StopFlag* stop = nullptr);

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
