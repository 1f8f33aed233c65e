// Where a command's results go: standard output, or a file that is written
// under a temporary name in the same folder and renamed over the target
// only once everything in it is written, so that a failed or interrupted
// run never leaves a cut-off result behind. Every write is checked.
#pragma once

#include <string>
#include <string_view>

namespace mrmr_cli {

class ResultFile {
 public:
  ResultFile() = default;
  ~ResultFile();  // removes the temporary file unless committed
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;

  // Opens standard output (empty path) or a temporary file beside path. On
  // failure returns false with the message in problem.
  bool open(const std::string& path, std::string& problem);

  // The name the results are written under for now: the temporary file's,
  // or empty for standard output.
  const std::string& temporary_path() const { return temporary_; }
  // The file the results are meant for; empty for standard output.
  const std::string& target_path() const { return path_; }

  // Buffers text; a full buffer is written out. The first failure is kept
  // and ends all writing.
  void write(std::string_view text);
  // Writes out what is buffered.
  void flush();
  bool failed() const { return !problem_.empty(); }

  // Writes out the rest and closes; for a file, gives it the usual
  // permissions and renames it over the target. False with the message in
  // problem on any failure, and the temporary file removed.
  bool commit(std::string& problem);
  // Drops the temporary file without renaming it.
  void discard();

 private:
  void fail(int error_number);

  int fd_ = -1;
  std::string path_;       // the target; empty for standard output
  std::string temporary_;  // the file written for now
  std::string buffer_;
  std::string problem_;
};

}  // namespace mrmr_cli
