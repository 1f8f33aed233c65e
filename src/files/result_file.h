// Where results go: standard output, or a file. A regular file (or a name
// that is not there yet) is written under a temporary name in the same
// folder and renamed over the target only once everything in it is written
// and on the disk, so that a failed or interrupted run never leaves a
// cut-off file behind; a replaced file keeps its permission bits, and a
// symbolic link stays, the file it leads to replaced. Any other
// target (a device, a FIFO) is opened and written in place, and a directory
// is refused. Every write is checked; messages name the target.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/file_descriptor.h"

namespace mrmr::detail {

class ResultFile {
 public:
  explicit ResultFile(std::size_t buffer_size = std::size_t{1} << 16)
      : buffer_size_(buffer_size) {}
  ~ResultFile();  // removes the temporary file unless committed
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;

  // Opens standard output (empty path) or the target. On failure returns
  // false with the message in problem, and nothing is left on the disk.
  bool open(const std::string& path, std::string& problem);

  // The file the results are meant for; empty for standard output.
  const std::string& target_path() const { return path_; }

  // Buffers text; a full buffer is written out. The first failure is kept
  // and ends all writing.
  void write(std::string_view text);
  // Writes out what is buffered.
  void flush();
  bool failed() const { return !problem_.empty(); }
  // The message of the first failure; empty while there is none.
  const std::string& problem() const { return problem_; }

  // Writes out the rest and closes; a file written under a temporary name
  // is synced and renamed over the target. False with the message in
  // problem on any failure, and the temporary file removed.
  bool commit(std::string& problem);
  // The same for files that belong together, committed in the order given:
  // all are written out, synced and closed, and every target is checked
  // again, before the first rename. A failure up to there leaves every
  // target as it was.
  static bool commit_together(std::span<ResultFile* const> files, std::string& problem);
  // Drops the temporary file without renaming it.
  void discard();

 private:
  // Creates the temporary file beside the target; mode: the target's
  // permission bits, or -1 for those of a new file.
  bool open_temporary(int mode, std::string& problem);
  // Flushes, syncs and closes; false on a failure.
  bool finish();
  // Whether the target can still be renamed over.
  bool target_still_replaceable();
  bool rename_into_place();
  void fail(int error_number);

  std::size_t buffer_size_;
  int fd_ = -1;            // written to: standard output or owned_
  FileDescriptor owned_;   // the file opened, if any
  std::string path_;       // the target; empty for standard output
  std::string replaced_;   // the file renamed over: path_, or where its link leads
  std::string temporary_;  // the file written for now, if not in place
  int note_ = -1;          // of the temporary file, for its removal on a signal
  std::string buffer_;
  std::string problem_;
};

}  // namespace mrmr::detail
