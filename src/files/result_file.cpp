#include "files/result_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "files/messages.h"
#include "output/checked_output.h"
#include "output/temporary_files.h"

namespace mrmr::detail {

namespace {

// The temporary file's name: "." + the target's name + "." + six letters,
// the target's name cut (at a character's start) so that the whole stays
// within the longest name a folder entry may have.
constexpr std::size_t kUniqueLetters = 6;
constexpr std::size_t kMostNameBytes = NAME_MAX;

std::string temporary_name_for(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t length = path.size() - start;
  const std::size_t room = kMostNameBytes - 2 - kUniqueLetters;
  if (length > room) {
    length = room;
    // Not inside a UTF-8 sequence: back to the first byte of its character.
    while (length > 0 &&
           (static_cast<unsigned char>(path[start + length]) & 0xC0) == 0x80) {
      --length;
    }
  }
  std::string name = path.substr(0, start);
  name += '.';
  name.append(path, start, length);
  name += '.';
  name.append(kUniqueLetters, 'X');
  return name;
}

// Six letters that differ from call to call and process to process.
void fill_unique_letters(std::string& name) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<uint64_t> counter{0};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t x = (static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30)) +
               (static_cast<uint64_t>(::getpid()) << 40) + 0x9E3779B97F4A7C15ull * ++counter;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  for (std::size_t i = name.size() - kUniqueLetters; i < name.size(); ++i) {
    name[i] = kLetters[x % (sizeof kLetters - 1)];
    x /= sizeof kLetters - 1;
  }
}

}  // namespace

ResultFile::~ResultFile() { discard(); }

bool ResultFile::open(const std::string& path, std::string& problem) {
  // Everything that allocates comes before a file is made, so that a
  // failed allocation leaves none.
  path_ = path;
  buffer_.reserve(buffer_size_);
  if (path.empty()) {
    fd_ = STDOUT_FILENO;
    return true;
  }
  if (path.back() == '/') {
    problem = is_a_directory_message(path);
    return false;
  }
  // Through a symbolic link, the file it leads to is replaced and the link
  // stays (a link to a device is written in place like the device).
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr && errno == ENOMEM) throw std::bad_alloc();
    if (resolved != nullptr) {
      replaced_ = resolved;
      std::free(resolved);
    }
  }
  if (replaced_.empty()) replaced_ = path;
  if (::stat(replaced_.c_str(), &existing) != 0) return open_temporary(-1, problem);
  if (S_ISDIR(existing.st_mode)) {
    problem = is_a_directory_message(path);
    return false;
  }
  if (S_ISREG(existing.st_mode)) {
    return open_temporary(static_cast<int>(existing.st_mode & 07777), problem);
  }
  // A device, a FIFO, a socket: written in place, as a shell's redirection
  // would. A FIFO's open waits for its reader.
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    problem = cannot_open_for_writing_message(path, errno);
    return false;
  }
  owned_.reset(fd);
  fd_ = fd;
  return true;
}

bool ResultFile::open_temporary(int mode, std::string& problem) {
  std::string name = temporary_name_for(replaced_);
  // No signal between the file's making and its note.
  const SignalsHeld held;
  int fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fill_unique_letters(name);
    // A new file gets 0666 less the umask, as any file the user makes.
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) {
    problem = cannot_open_for_writing_message(path_, errno);
    return false;
  }
  owned_.reset(fd);
  fd_ = fd;
  temporary_ = std::move(name);  // allocates nothing
  note_ = note_temporary_file(temporary_.c_str());
  // The replaced file's permission bits, as an editor keeps them.
  if (mode >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode)) != 0) {
    problem = cannot_open_for_writing_message(path_, errno);
    discard();
    return false;
  }
  return true;
}

void ResultFile::fail(int error_number) {
  if (problem_.empty()) {
    problem_ = cannot_write_message(path_.empty() ? "standard output" : path_, error_number);
  }
}

void ResultFile::write(std::string_view text) {
  if (failed()) return;
  buffer_.append(text);
  if (buffer_.size() >= buffer_size_) flush();
}

void ResultFile::flush() {
  if (!failed() && fd_ >= 0 && !buffer_.empty()) {
    const int error_number = write_all(fd_, buffer_.data(), buffer_.size());
    if (error_number != 0) fail(error_number);
  }
  buffer_.clear();
}

bool ResultFile::finish() {
  flush();
  if (owned_.is_open()) {
    if (!temporary_.empty() && !failed() && ::fsync(fd_) != 0) fail(errno);
    const int close_error = owned_.close();
    if (close_error != 0 && !failed()) fail(close_error);
    fd_ = -1;
  }
  return !failed();
}

bool ResultFile::target_still_replaceable() {
  struct stat now {};
  if (temporary_.empty() || ::stat(replaced_.c_str(), &now) != 0 || !S_ISDIR(now.st_mode)) {
    return true;
  }
  problem_ = is_a_directory_message(path_);
  return false;
}

bool ResultFile::rename_into_place() {
  if (temporary_.empty()) return true;
  if (::rename(temporary_.c_str(), replaced_.c_str()) != 0) {
    fail(errno);
    return false;
  }
  forget_temporary_file(note_);
  note_ = -1;
  temporary_.clear();
  return true;
}

bool ResultFile::commit(std::string& problem) {
  ResultFile* const self[] = {this};
  return commit_together(self, problem);
}

bool ResultFile::commit_together(std::span<ResultFile* const> files, std::string& problem) {
  auto failure = [&](const ResultFile& file) {
    problem = file.problem_;
    for (ResultFile* each : files) each->discard();
    return false;
  };
  for (ResultFile* file : files) {
    if (!file->finish()) return failure(*file);
  }
  for (ResultFile* file : files) {
    if (!file->target_still_replaceable()) return failure(*file);
  }
  for (ResultFile* file : files) {
    if (!file->rename_into_place()) return failure(*file);
  }
  return true;
}

void ResultFile::discard() {
  owned_.reset();
  fd_ = -1;
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    forget_temporary_file(note_);
    note_ = -1;
    temporary_.clear();
  }
}

}  // namespace mrmr::detail
