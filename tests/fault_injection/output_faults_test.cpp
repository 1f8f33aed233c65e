// Both programs and the mrmr command with a standard output that fails or
// lags: a full device, a closed descriptor, a pipe whose reader has gone
// (with SIGPIPE ignored and at its default) and a non-blocking pipe whose
// reader starts late. A failed write ends the run with status 1 (and, from
// the programs, nothing on standard error); a slow reader loses no line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A program with the words before the dataset's name. select_mid and
// select_miq say nothing when standard output fails; the mrmr command says
// why on standard error.
struct Program {
  const char* path;
  const char* command;  // null: none
  bool explains;
};

const Program kPrograms[] = {{SELECT_MID_PATH, nullptr, false},
                             {SELECT_MIQ_PATH, nullptr, false},
                             {MRMR_PATH, "rank", true}};

// What standard error holds after a failed write.
void expect_failure_said(const Program& program, const std::string& err) {
  if (program.explains) {
    EXPECT_EQ(err.rfind("mrmr: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  } else {
    EXPECT_EQ(err, "");
  }
}

// A dataset whose ranking (about 30 KB of lines) is far more than the 4 KiB
// pipes of these tests hold.
constexpr int kSamples = 24;
constexpr int kFeatures = 2500;

class OutputFaults : public ::testing::Test {
 public:
  static std::string dataset() { return (dir_ / "d.txt").string(); }

 protected:
  static void SetUpTestSuite() {
    // The test itself writes to dead pipes; the children get the signal's
    // disposition each case asks for.
    ::signal(SIGPIPE, SIG_IGN);
    temp_ = std::make_unique<test_support::TempDir>();
    dir_ = temp_->path();
    std::mt19937 random(7);
    std::ofstream out(dir_ / "d.txt");
    out << kSamples << ' ' << kFeatures << '\n';
    for (int s = 0; s < kSamples; ++s) out << random() % 3 << ' ';
    out << '\n';
    for (int f = 0; f < kFeatures; ++f) {
      for (int s = 0; s < kSamples; ++s) out << random() % 2 << ' ';
      out << '\n';
    }
  }
  static void TearDownTestSuite() { temp_.reset(); }

  static std::unique_ptr<test_support::TempDir> temp_;
  static fs::path dir_;
};

std::unique_ptr<test_support::TempDir> OutputFaults::temp_;
fs::path OutputFaults::dir_;

struct Ended {
  int status = -1;  // the exit status, or -1 when ended by a signal
  int signal = 0;
  std::string err;
};

// How the child's standard output is set up.
struct Stdout {
  enum Kind { file, closed, pipe_end } kind = file;
  std::string path;   // for file
  int pipe_fd = -1;   // for pipe_end: the write end
};

// Runs program on the dataset; stderr is captured through a file.
Ended run(const Program& program, const Stdout& out, bool sigpipe_default) {
  const fs::path err_path = fs::temp_directory_path() /
                            ("select_output_err_" + std::to_string(::getpid()));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  switch (out.kind) {
    case Stdout::file:
      posix_spawn_file_actions_addopen(&actions, 1, out.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
      break;
    case Stdout::closed:
      posix_spawn_file_actions_addclose(&actions, 1);
      break;
    case Stdout::pipe_end:
      posix_spawn_file_actions_adddup2(&actions, out.pipe_fd, 1);
      break;
  }
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  if (sigpipe_default) sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const std::string data = OutputFaults::dataset();
  std::vector<char*> argv = {const_cast<char*>(program.path)};
  if (program.command != nullptr) argv.push_back(const_cast<char*>(program.command));
  argv.push_back(const_cast<char*>(data.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, program.path, &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  Ended ended;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program.path << ": " << std::strerror(spawned);
    return ended;
  }
  if (out.kind == Stdout::pipe_end) ::close(out.pipe_fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  std::ifstream err(err_path);
  ended.err.assign(std::istreambuf_iterator<char>(err), {});
  fs::remove(err_path);
  return ended;
}

// A pipe of one page, so that a few lines fill it.
bool small_pipe(int ends[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  return true;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(OutputFaults, FailedWriteEndsWithStatusOne) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path);
    const struct {
      const char* name;
      Stdout out;
    } cases[] = {{"full device", {Stdout::file, "/dev/full", -1}},
                 {"closed descriptor", {Stdout::closed, "", -1}}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const Ended ended = run(program, c.out, false);
      EXPECT_EQ(ended.signal, 0);
      EXPECT_EQ(ended.status, 1);
      expect_failure_said(program, ended.err);
    }
  }
}

TEST_F(OutputFaults, PipeWithoutReader) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path);
    for (const bool sigpipe_default : {false, true}) {
      int ends[2];
      ASSERT_TRUE(small_pipe(ends));
      ::close(ends[0]);
      const Ended ended = run(program, {Stdout::pipe_end, "", ends[1]}, sigpipe_default);
      if (sigpipe_default) {
        EXPECT_EQ(ended.signal, SIGPIPE) << "SIGPIPE at its default ends the process";
        EXPECT_EQ(ended.err, "");
      } else {
        EXPECT_EQ(ended.signal, 0);
        EXPECT_EQ(ended.status, 1);
        expect_failure_said(program, ended.err);
      }
    }
  }
}

// The reader closes the pipe after the first lines: the rest of the run is
// not computed for nobody.
TEST_F(OutputFaults, ReaderLeavingAfterTheFirstLinesEndsTheRun) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path);
    int ends[2];
    ASSERT_TRUE(small_pipe(ends));
    const int reader = ends[0];
    std::thread close_early([reader] {
      char some[64];
      while (::read(reader, some, sizeof some) < 0 && errno == EINTR) {
      }
      ::close(reader);
    });
    const Ended ended = run(program, {Stdout::pipe_end, "", ends[1]}, false);
    close_early.join();
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.status, 1);
    expect_failure_said(program, ended.err);
  }
}

TEST_F(OutputFaults, NonBlockingPipeWithLateReaderLosesNoLine) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path);
    const std::string expected_path = (dir_ / "expected.txt").string();
    ASSERT_EQ(run(program, {Stdout::file, expected_path, -1}, false).status, 0);
    const std::string expected = file_text(expected_path);
    ASSERT_GE(std::count(expected.begin(), expected.end(), '\n'), kFeatures);

    int ends[2];
    ASSERT_TRUE(small_pipe(ends));
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    const int reader = ends[0];
    std::string got;
    std::thread late_reader([reader, &got] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n > 0) {
          got.append(buffer, static_cast<std::size_t>(n));
          // Slow now and then, so that the writer finds the pipe full again.
          if (got.size() % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else if (n == 0 || errno != EINTR) {
          break;
        }
      }
      ::close(reader);
    });
    const Ended ended = run(program, {Stdout::pipe_end, "", ends[1]}, false);
    late_reader.join();
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.err, "");
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
