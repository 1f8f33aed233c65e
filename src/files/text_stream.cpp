#include "files/text_stream.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "base/file_descriptor.h"
#include "files/dataset_files.h"
#include "files/input_stream.h"
#include "files/messages.h"

namespace mrmr::detail {

std::string open_text_stream(const std::string& text_path, InputStream& input, TextScanner& text,
                             int64_t& samples, int64_t& features) {
  std::string error = input.open(text_path, text.stop);
  if (!error.empty()) return error;
  FileDescriptor own(::fcntl(input.fd(), F_DUPFD_CLOEXEC, 0));
  if (!own.is_open()) return cannot_open_message(text_path, errno);
  open_scanner(text, std::move(own));
  error = read_header(text, text_path, samples, features);
  return error.empty() ? error : stream_read_outcome(input, text, std::move(error));
}

std::string stream_read_outcome(InputStream& input, const TextScanner& text, std::string error) {
  if (error.empty()) return input.drain();
  // The end of the text, not a failed or stopped read: the stream's thread
  // has ended or is ending, and its problem may explain the error.
  if (text.at_end && text.read_error == 0) {
    std::string problem = input.ended();
    if (!problem.empty()) return problem;
  }
  return error;
}

}  // namespace mrmr::detail
