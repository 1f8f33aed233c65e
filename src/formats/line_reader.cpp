/*
 * Cuts a byte source into lines without copying them: next() searches the buffered bytes for a
 * newline, and fill() reads more whenever the buffer ends inside a line. A line handed out is a
 * view, and for a file the following call of next() may move or replace the buffer below it, so it
 * must be used or copied before that. After next() returns false, problem() tells the end of the
 * source from a failure. read_all instead gathers a whole stream in one string, and next_word
 * splits a line into fields.
 */
#include "formats/line_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/dataset_files.h"
#include "files/messages.h"
#include "formats/read_result.h"
#include "files/stoppable_read.h"

namespace mrmr::detail {

namespace {

// Whether a line not yet ended, `bytes` of it so far and the last of them
// `last`, holds `longest` bytes or more of text whatever follows: a "\r"
// at its end may be the start of the line's end.
bool surely_too_long(int64_t bytes, char last, int64_t longest) {
  // With `longest` 4, "abcd" is too long already, but "abc\r" may still be followed by "\n" and
  // then holds only 3 bytes of text.
  return bytes > longest || (bytes == longest && last != '\r');
}

}  // namespace

std::string line_too_long_message(const std::string& path, int64_t line, int64_t longest_line) {
  const char* const units[] = {"bytes", "KiB", "MiB", "GiB"};
  int unit = 0;
  int64_t amount = longest_line;
  // Goes to a larger unit only while the division is exact: 1048576 becomes 1024 KiB and then 1
  // MiB, while 1500 stays "1500 bytes".
  while (unit < 3 && amount % 1024 == 0) {
    amount /= 1024;
    ++unit;
  }
  return line_message(
      path, line, std::to_string(amount) + " " + units[unit] + " or more; a line must be shorter");
}

LineReader::LineReader(const LineSource& source, int64_t first_line_number, int64_t block_bytes,
                       int64_t longest_line)
    : source_(source),
      block_bytes_(block_bytes),
      longest_line_(longest_line),
      position_(source.offset),
      line_number_(first_line_number) {
  if (source_.fd < 0) {
    // Lines are views of the memory itself.
    begin_ = 0;
    end_ = static_cast<int64_t>(source_.memory.size());
    // With at_end_ set from the start, next() does not call fill(), which needs a file to read.
    at_end_ = true;
  }
}

bool LineReader::fill() {
  // The block is allocated at the first read, so a reader over memory has none.
  if (!buffer_) {
    buffer_.reset(new char[static_cast<std::size_t>(block_bytes_)]);
    capacity_ = block_bytes_;
  }
  // Keep the unfinished line at the front; grow when it fills the block.
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, static_cast<std::size_t>(end_ - begin_));
    end_ -= begin_;
    begin_ = 0;
  }
  // After the move above, a full buffer means that one unfinished line takes all of it. next()
  // checks the length before it calls fill(), which bounds this doubling.
  if (end_ == capacity_) {
    const int64_t grown = capacity_ * 2;
    std::unique_ptr<char[]> larger(new char[static_cast<std::size_t>(grown)]);
    std::memcpy(larger.get(), buffer_.get(), static_cast<std::size_t>(end_));
    buffer_ = std::move(larger);
    capacity_ = grown;
  }
  int64_t want = capacity_ - end_;
  // A reader given an end must not read past it, even when the block has room for more.
  if (source_.end >= 0) want = std::min(want, source_.end - position_);
  if (want <= 0) {
    at_end_ = true;
    return false;
  }
  const ssize_t got = read_unless_stopped(source_.fd, buffer_.get() + end_,
                                          static_cast<std::size_t>(want),
                                          source_.positional ? position_ : -1, source_.stop);
  // errno is saved at once, before another call can change it. A failure and the end of the file
  // both set at_end_; read_error_ tells them apart.
  if (got < 0) read_error_ = errno;
  if (got <= 0) {
    at_end_ = true;
    return false;
  }
  end_ += got;
  position_ += got;
  return true;
}

bool LineReader::next(std::string_view& line) {
  const char* data = source_.fd < 0 ? source_.memory.data() : buffer_.get();
  // Bytes before `searched` are known to hold no newline, so a line that spans several reads is
  // not searched from its start each time.
  int64_t searched = begin_;
  for (;;) {
    const void* found = end_ > searched ? std::memchr(data + searched, '\n',
                                                      static_cast<std::size_t>(end_ - searched))
                                        : nullptr;
    int64_t line_end = 0;
    int64_t next_begin = 0;
    if (found != nullptr) {
      line_end = static_cast<const char*>(found) - data;
      next_begin = line_end + 1;
    } else if (!at_end_) {
      if (end_ > begin_ && surely_too_long(end_ - begin_, data[end_ - 1], longest_line_)) {
        long_line_ = line_number_;
        return false;
      }
      // Taken before fill(), which moves the line to the front: if 100 bytes of it were searched,
      // the search goes on at index 100.
      searched = end_ - begin_;
      fill();
      // fill() may have allocated or replaced the buffer, so the old pointer cannot be kept.
      data = buffer_.get();
      continue;
    } else if (end_ > begin_ && read_error_ == 0) {
      line_end = end_;  // the last line has no line end
      next_begin = end_;
    } else {
      // After a read error the rest of the buffer is not given out as a last line, since it may be
      // cut short.
      return false;
    }
    int64_t text_end = line_end;
    if (text_end > begin_ && data[text_end - 1] == '\r') --text_end;
    if (text_end - begin_ >= longest_line_) {
      long_line_ = line_number_;
      return false;
    }
    line = std::string_view(data + begin_, static_cast<std::size_t>(text_end - begin_));
    // Counts the line end too, so that bytes_done() agrees with the bytes of the source and not
    // with the lengths of the texts.
    consumed_ += next_begin - begin_;
    begin_ = next_begin;
    ++line_number_;
    return true;
  }
}

std::string open_input_file(const std::string& path, FileDescriptor& fd, int64_t& size,
                            const mrmr::StopFlag* stop) {
  std::string error = open_dataset_file(path, fd, stop);
  if (!error.empty()) return error;
  struct stat info {};
  // A pipe or device has no size to rely on, and a failed fstat is treated the same way.
  size = ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)
             ? static_cast<int64_t>(info.st_size)
             : -1;
  return {};
}

std::string LineReader::problem(const std::string& path) const {
  if (read_error_ != 0) return cannot_read_message(path, read_error_);
  if (long_line_ != 0) return line_too_long_message(path, long_line_, longest_line_);
  return {};
}

std::string read_all(const std::string& path, int fd, std::string& out, int64_t longest_line,
                     const mrmr::StopFlag* stop) {
  // Text already in `out` is kept, and what is read goes after it.
  std::size_t used = out.size();
  std::size_t line_start = 0;  // of the line not yet ended
  for (;;) {
    // Checked before the text grows further.
    if (used > line_start &&
        surely_too_long(static_cast<int64_t>(used - line_start), out[used - 1], longest_line)) {
      // Lines are counted only when the message needs the number: the newlines before line_start,
      // plus one.
      const auto line = std::count(out.data(), out.data() + line_start, '\n') + 1;
      out.resize(used);
      return line_too_long_message(path, line, longest_line);
    }
    // Keeps at least 64 KiB free for each read; doubling, from 1 MiB up, keeps the copying small
    // as the text grows.
    if (out.size() - used < (std::size_t{1} << 16))
      out.resize(std::max<std::size_t>(out.size() * 2, std::size_t{1} << 20));
    const ssize_t got = read_unless_stopped(fd, out.data() + used, out.size() - used, -1, stop);
    if (got < 0) {
      const int error_number = errno;
      out.resize(used);
      return cannot_read_message(path, error_number);
    }
    if (got == 0) break;
    // Only the new bytes are searched, from their end, because only the start of the unfinished
    // line matters for the length check.
    const void* last_end = ::memrchr(out.data() + used, '\n', static_cast<std::size_t>(got));
    used += static_cast<std::size_t>(got);
    if (last_end != nullptr) {
      line_start = static_cast<std::size_t>(static_cast<const char*>(last_end) - out.data()) + 1;
    }
  }
  // Cuts off the spare room, so that `out` holds just the bytes read.
  out.resize(used);
  return {};
}

bool holds_only_blanks(std::string_view line) {
  return std::all_of(line.begin(), line.end(), is_blank);
}

bool next_word(std::string_view& rest, std::string_view& word) {
  std::size_t start = 0;
  while (start < rest.size() && is_blank(rest[start])) ++start;
  // Nothing but blanks is left: `rest` becomes empty and `word` keeps its old value.
  if (start == rest.size()) {
    rest = {};
    return false;
  }
  std::size_t stop = start;
  while (stop < rest.size() && !is_blank(rest[stop])) ++stop;
  word = rest.substr(start, stop - start);
  // `rest` now starts at the blank after the word, which the next call skips.
  rest.remove_prefix(stop);
  return true;
}

}  // namespace mrmr::detail
