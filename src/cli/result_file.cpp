/*
 * Writes results through a buffer to standard output or to a temporary file that takes the final
 * name only on commit. The order is open, any number of writes, then commit; without a commit, the
 * destructor removes the temporary file and whatever stood under the final name stays. The first
 * failure is kept and reported by commit. A table of temporary names shared by the process lets a
 * signal handler remove them as well.
 */
#include "cli/result_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "files/messages.h"
#include "output/checked_output.h"

namespace mrmr_cli {

namespace detail = mrmr::detail;

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 16;

// Temporary files still to be removed if the process is ended by a signal.
// A fixed table: the handler may only read memory that is not changing
// under it and call unlink.
constexpr std::size_t kMostTemporaries = 8;
constexpr std::size_t kMostPathLength = 4096;
std::array<std::array<char, kMostPathLength>, kMostTemporaries> pending_paths;
std::array<std::atomic<bool>, kMostTemporaries> pending_used;

// Slots are read through their atomic flags, and a name is used only while its flag is set.
extern "C" void remove_pending_and_reraise(int signal_number) {
  for (std::size_t i = 0; i < kMostTemporaries; ++i) {
    if (pending_used[i].load()) ::unlink(pending_paths[i].data());
  }
  // With the default action back, raising the signal again ends the process by that signal, so its
  // parent sees the true cause.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void install_handlers_once() {
  // A static initializer runs once per process, however many files are opened.
  static const bool installed = [] {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
      struct sigaction action {};
      if (::sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
        continue;  // left ignored, as the caller of the program wants
      }
      action = {};
      action.sa_handler = remove_pending_and_reraise;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal_number, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

// Registers a temporary file for removal on a signal; -1 if the table is
// full or the name too long (the file is then only removed on a normal end).
int remember_pending(const std::string& path) {
  install_handlers_once();
  // A path of 4095 characters still fits with its closing NUL.
  if (path.size() >= kMostPathLength) return -1;
  for (std::size_t i = 0; i < kMostTemporaries; ++i) {
    if (pending_used[i].load()) continue;
    // The name is copied before the flag is set, so the handler cannot see a half-written path.
    std::memcpy(pending_paths[i].data(), path.c_str(), path.size() + 1);
    pending_used[i].store(true);
    return static_cast<int>(i);
  }
  return -1;
}

void forget_pending(const std::string& path) {
  for (std::size_t i = 0; i < kMostTemporaries; ++i) {
    if (pending_used[i].load() && path == pending_paths[i].data()) pending_used[i].store(false);
  }
}

// The permissions a newly created file gets: 0666 less the umask.
mode_t created_file_mode() {
  // umask can be read only by setting it, so it is set to 0 and put back. A mask of 022 gives
  // 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

ResultFile::~ResultFile() { discard(); }

bool ResultFile::open(const std::string& path, std::string& problem) {
  path_ = path;
  buffer_.reserve(kBufferSize);
  if (path.empty()) {
    fd_ = STDOUT_FILENO;
    return true;
  }
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary file lies in the target's folder, because rename cannot cross file systems:
  // d/r.tsv gets d/.r.tsv.XXXXXX, whose last six characters mkostemp fills in.
  std::string name = folder + "." + base + ".XXXXXX";
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    problem = detail::cannot_write_message(path, errno);
    return false;
  }
  temporary_ = name;
  remember_pending(temporary_);
  return true;
}

void ResultFile::fail(int error_number) {
  // Later errors are often results of the first, so only the first is kept.
  if (problem_.empty()) {
    problem_ = detail::cannot_write_message(path_.empty() ? "standard output" : path_,
                                            error_number);
  }
}

void ResultFile::write(std::string_view text) {
  if (failed()) return;
  buffer_.append(text);
  if (buffer_.size() >= kBufferSize) flush();
}

void ResultFile::flush() {
  if (!failed() && fd_ >= 0 && !buffer_.empty()) {
    const int error_number = detail::write_all(fd_, buffer_.data(), buffer_.size());
    if (error_number != 0) fail(error_number);
  }
  // Cleared after a failure too, as that text can no longer be delivered.
  buffer_.clear();
}

bool ResultFile::commit(std::string& problem) {
  flush();
  if (!path_.empty() && fd_ >= 0) {
    // mkostemp creates the file for its owner alone, so the usual permissions are set before it
    // appears under the final name.
    if (!failed() && ::fchmod(fd_, created_file_mode()) != 0) fail(errno);
    // The data is forced to disk before the rename, so that a crash does not leave the final name
    // on incomplete contents.
    if (!failed() && ::fsync(fd_) != 0) fail(errno);
    if (::close(fd_) != 0 && !failed()) fail(errno);
    fd_ = -1;
    if (!failed()) {
      // The rename replaces an older file in one step. Only then is the name forgotten, so a
      // signal before it still removes the temporary file.
      if (::rename(temporary_.c_str(), path_.c_str()) == 0) {
        forget_pending(temporary_);
        temporary_.clear();
      } else {
        fail(errno);
      }
    }
  }
  if (failed()) {
    problem = problem_;
    discard();
    return false;
  }
  return true;
}

void ResultFile::discard() {
  // An empty path means standard output, which this class did not open and does not close.
  if (!path_.empty() && fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // Empty after a successful commit, so the destructor then leaves the result in place.
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    forget_pending(temporary_);
    temporary_.clear();
  }
}

}  // namespace mrmr_cli
