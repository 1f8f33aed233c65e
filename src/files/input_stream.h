// An input read as one stream of text: a file, or "-" for standard input,
// inflated when it holds gzip data (told by its first two bytes, 1f 8b,
// whatever its name). A regular file of plain text is read as it is, at any
// offset. Anything else comes through a pipe that a thread of the stream
// fills, with the inflated bytes or with the bytes as they come, so that
// the readers read it as they read any pipe; zlib inflates one stream on
// one core, and the thread lets the reader take the text meanwhile. Where
// no thread can be had, the opening thread passes the whole input on into
// a file in memory, which the reader then reads in the pipe's place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/file_descriptor.h"
#include "mrmr/read_options.h"

namespace mrmr::detail {

// The input name that stands for standard input.
inline constexpr std::string_view kStandardInput = "-";

// Whether the first bytes of a file (count of them) start gzip data.
bool starts_gzip_data(const unsigned char* bytes, std::size_t count);

class InputStream {
 public:
  InputStream();
  // Stops the thread, if any, and waits for it.
  ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Opens `path`; empty, or the message naming it. With a stop flag, a
  // named pipe's writer is waited for only until the flag is set.
  std::string open(const std::string& path, const mrmr::StopFlag* stop = nullptr);
  // What to read: the file itself, or the read end of the pipe.
  int fd() const;
  // The bytes of a regular file read as it is; -1 for the pipe.
  int64_t size() const;

  // Once the reader has read the pipe to its end: the problem that ended
  // it early, naming the file (gzip data cut short or damaged, a failed
  // read), or empty when the whole input came through. Throws
  // std::bad_alloc when the thread could not have its memory.
  std::string ended();
  // Once the reader is done, before the end: the rest read and, if
  // compressed, checked to the end of its data; then as ended().
  std::string drain();

 private:
  struct Pump;
  std::unique_ptr<Pump> pump_;
  FileDescriptor file_;  // the file, or the read end of the pipe
  int64_t size_ = -1;
};

}  // namespace mrmr::detail
