#include "files/input_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "files/dataset_files.h"
#include "files/messages.h"

namespace mrmr::detail {

namespace {

// The bytes read from the input at a time, and inflated into at a time.
constexpr std::size_t kInBytes = std::size_t{1} << 18;
constexpr std::size_t kOutBytes = std::size_t{1} << 20;
// The pipe's capacity asked for (Linux grants up to its pipe-max-size).
constexpr int kPipeBytes = 1 << 20;

}  // namespace

bool starts_gzip_data(const unsigned char* bytes, std::size_t count) {
  return count >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

struct InputStream::Pump {
  std::string path;
  FileDescriptor source;
  FileDescriptor write_end;  // non-blocking: a write never waits past a stop
  FileDescriptor stop_read;  // readable once the stream is stopped
  FileDescriptor stop_write;
  std::string problem;
  bool out_of_memory = false;  // the thread's memory could not be had
  std::thread thread;
  bool joined = false;

  // Waits until fd is ready for `events`; false once stopped.
  bool wait_for(int fd, short events) {
    for (;;) {
      pollfd fds[2] = {{fd, events, 0}, {stop_read.get(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || fds[1].revents != 0) return false;
      if (fds[0].revents != 0) return true;
    }
  }

  // Reads up to `want` bytes: how many, 0 at the end, -1 once stopped or
  // on a failed read (then the problem).
  ssize_t read_some(unsigned char* out, std::size_t want) {
    if (!wait_for(source.get(), POLLIN)) return -1;
    for (;;) {
      const ssize_t got = ::read(source.get(), out, want);
      if (got >= 0) return got;
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return wait_for(source.get(), POLLIN) ? read_some(out, want) : -1;
      problem = cannot_read_message(path, errno);
      return -1;
    }
  }

  // Writes the bytes into the pipe; false once stopped (the reader has gone).
  bool write_all(const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
      const ssize_t put = ::write(write_end.get(), bytes, count);
      if (put > 0) {
        bytes += put;
        count -= static_cast<std::size_t>(put);
      } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
        return false;
      } else if (put < 0 && errno == EAGAIN && !wait_for(write_end.get(), POLLOUT)) {
        return false;
      }
    }
    return true;
  }

  // Inflates every gzip member from the source, `in` holding `held` bytes
  // read already.
  void inflate_members(std::vector<unsigned char>& in, std::size_t held) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) {  // gzip wrapping only
      out_of_memory = true;
      return;
    }
    std::vector<unsigned char> out(kOutBytes);
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(held);
    bool between_members = false;  // a member has just ended
    for (;;) {
      if (z.avail_in == 0) {
        const ssize_t got = read_some(in.data(), in.size());
        if (got < 0) break;
        if (got == 0) {
          if (!between_members) {
            problem = file_message(path, "the gzip data is cut short: the file is truncated");
          }
          break;
        }
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(got);
      }
      between_members = false;
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int result = inflate(&z, Z_NO_FLUSH);
      if (!write_all(out.data(), out.size() - z.avail_out)) break;
      if (result == Z_STREAM_END) {
        // Another member may follow: gzip allows several, read as one.
        inflateReset(&z);
        between_members = true;
      } else if (result == Z_MEM_ERROR) {
        out_of_memory = true;
        break;
      } else if (result != Z_OK && result != Z_BUF_ERROR) {
        problem = file_message(path, std::string("the gzip data is damaged: ") +
                                         (z.msg != nullptr ? z.msg : "it cannot be inflated"));
        break;
      }
    }
    inflateEnd(&z);
  }

  void run() {
    try {
      pass_on();
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
    write_end.reset();  // the reader's end of the text
  }

  void pass_on() {
    std::vector<unsigned char> in(kInBytes);
    // The first two bytes tell gzip data from any other.
    std::size_t held = 0;
    while (held < 2) {
      const ssize_t got = read_some(in.data() + held, in.size() - held);
      if (got <= 0) break;
      held += static_cast<std::size_t>(got);
    }
    if (problem.empty() && starts_gzip_data(in.data(), held)) {
      inflate_members(in, held);
    } else if (problem.empty() && write_all(in.data(), held) && held > 0) {
      for (ssize_t got = 0; (got = read_some(in.data(), in.size())) > 0;) {
        if (!write_all(in.data(), static_cast<std::size_t>(got))) break;
      }
    }
  }

  // Waits for the thread to end and gives its problem; throws
  // std::bad_alloc when the thread's memory could not be had.
  std::string join() {
    if (!joined) {
      thread.join();
      joined = true;
    }
    if (out_of_memory) throw std::bad_alloc();
    return problem;
  }
};

InputStream::InputStream() = default;

InputStream::~InputStream() {
  if (pump_ && !pump_->joined) {
    const char stop = 0;
    while (::write(pump_->stop_write.get(), &stop, 1) < 0 && errno == EINTR) {
    }
    pump_->thread.join();
  }
}

std::string InputStream::open(const std::string& path, const mrmr::StopFlag* stop) {
  FileDescriptor source;
  if (path == kStandardInput) {
    source.reset(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
    if (!source.is_open()) return cannot_open_message(path, errno);
  } else {
    std::string error = open_dataset_file(path, source, stop);
    if (!error.empty()) return error;
  }
  // Standard input always through the pipe: it is read from where it
  // stands, which need not be its start.
  struct stat info {};
  if (path != kStandardInput && ::fstat(source.get(), &info) == 0 && S_ISREG(info.st_mode)) {
    unsigned char first[2] = {};
    ssize_t got = 0;
    do {
      got = ::pread(source.get(), first, 2, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return cannot_read_message(path, errno);
    if (!starts_gzip_data(first, static_cast<std::size_t>(got))) {
      file_ = std::move(source);
      size_ = static_cast<int64_t>(info.st_size);
      return {};
    }
  }
  // The pipe, and the pipe that stops its thread.
  int ends[2] = {-1, -1};
  int stops[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0 || ::pipe2(stops, O_CLOEXEC) != 0) {
    const int error_number = errno;
    if (ends[0] >= 0) {
      ::close(ends[0]);
      ::close(ends[1]);
    }
    return cannot_open_message(path, error_number);
  }
  auto pump = std::make_unique<Pump>();
  pump->path = path;
  pump->source = std::move(source);
  file_.reset(ends[0]);
  pump->write_end.reset(ends[1]);
  pump->stop_read.reset(stops[0]);
  pump->stop_write.reset(stops[1]);
  ::fcntl(ends[1], F_SETPIPE_SZ, kPipeBytes);  // a smaller pipe serves too
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  // The thread is born with every signal that comes from outside blocked,
  // so that a signal to the process is handled by the thread that reads
  // (the programs' handlers expect it there), never amid its work.
  sigset_t outside, before;
  sigfillset(&outside);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
    sigdelset(&outside, fault);
  }
  pthread_sigmask(SIG_BLOCK, &outside, &before);
  int start_error = 0;
  bool no_memory = false;
  try {
    pump->thread = std::thread([p = pump.get()] { p->run(); });
  } catch (const std::system_error& error) {
    start_error = error.code().value();
  } catch (const std::bad_alloc&) {
    no_memory = true;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (no_memory) throw std::bad_alloc();
  if (start_error != 0) {
    // No thread to be had: this one passes the whole input on, into a file
    // in memory that the reader then reads as it would read the pipe.
    FileDescriptor held(::memfd_create("input", MFD_CLOEXEC));
    if (!held.is_open()) return cannot_read_message(path, start_error);
    pump->write_end.reset(::fcntl(held.get(), F_DUPFD_CLOEXEC, 0));
    if (!pump->write_end.is_open()) return cannot_read_message(path, errno);
    pump->run();
    pump->joined = true;
    if (::lseek(held.get(), 0, SEEK_SET) != 0) return cannot_read_message(path, errno);
    file_ = std::move(held);
  }
  pump_ = std::move(pump);
  size_ = -1;
  return {};
}

int InputStream::fd() const { return file_.get(); }

int64_t InputStream::size() const { return size_; }

std::string InputStream::ended() { return pump_ ? pump_->join() : std::string(); }

std::string InputStream::drain() {
  if (!pump_) return {};
  std::vector<char> rest(kInBytes);
  for (;;) {
    const ssize_t got = ::read(file_.get(), rest.data(), rest.size());
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }
  return ended();
}

}  // namespace mrmr::detail
