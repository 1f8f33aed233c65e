#include "output/temporary_files.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>

namespace mrmr::detail {

namespace {

// A fixed table that the handler reads: a note is written while its state
// is `filling` and read by the handler only once it is `noted`.
constexpr std::size_t kMostFiles = 16;
constexpr std::size_t kMostPathBytes = 4096;
enum State : int { free_slot = 0, filling = 1, noted = 2 };

std::array<std::array<char, kMostPathBytes>, kMostFiles> paths;
std::array<std::atomic<int>, kMostFiles> states;

void remove_noted_files_and_reraise(int signal_number) {
  for (std::size_t i = 0; i < kMostFiles; ++i) {
    if (states[i].load() == noted) ::unlink(paths[i].data());
  }
  // Blocked until the handler returns, then delivered with the default
  // action.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
  ::raise(signal_number);
}

}  // namespace

int note_temporary_file(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length >= kMostPathBytes) return -1;
  for (std::size_t i = 0; i < kMostFiles; ++i) {
    int expected = free_slot;
    if (!states[i].compare_exchange_strong(expected, filling)) continue;
    std::memcpy(paths[i].data(), path, length + 1);
    states[i].store(noted);
    return static_cast<int>(i);
  }
  return -1;
}

void forget_temporary_file(int note) {
  if (note >= 0) states[static_cast<std::size_t>(note)].store(free_slot);
}

SignalsHeld::SignalsHeld() {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &previous_);
}

SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void remove_temporary_files_on_signals() {
  static const bool installed = [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
    // The signals whose default ends the process (SIGKILL cannot be caught).
    const int ending[] = {SIGHUP,  SIGINT,    SIGQUIT,  SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                          SIGFPE,  SIGUSR1,   SIGSEGV,  SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                          SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSYS};
    auto take = [](int signal_number) {
      struct sigaction action {};
      if (::sigaction(signal_number, nullptr, &action) != 0) return;
      // Left as the caller or a tool (a sanitizer's handler) set it.
      if ((action.sa_flags & SA_SIGINFO) != 0 || action.sa_handler != SIG_DFL) return;
      action = {};
      action.sa_handler = remove_noted_files_and_reraise;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal_number, &action, nullptr);
    };
    for (const int signal_number : ending) take(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
      take(signal_number);
    }
    return true;
  }();
  (void)installed;
}

}  // namespace mrmr::detail
