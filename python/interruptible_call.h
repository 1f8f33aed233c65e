// Long calls that the interpreter can interrupt: the work runs on a thread
// of its own while the calling thread waits with the interpreter's lock
// released and runs its signal handlers every few milliseconds. Ctrl-C, or
// an exception raised by the caller's code, asks the work to stop and
// propagates once the work has let go of everything.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace mrmr_python {

class InterruptibleCall {
 public:
  // Set once the call is interrupted: the work looks at it between its
  // steps and then ends early.
  const std::atomic<bool>& stop() const { return stop_; }

  // From the work: the calling thread runs on_wake soon, rather than at its
  // next look for signals.
  void wake();

  // Runs work on a thread of its own (where none can be had, on the calling
  // thread, to its end) and waits for it to end. Every few milliseconds,
  // and soon after each wake(), the calling thread, holding the
  // interpreter's lock, calls on_wake and then the interpreter's signal
  // handlers. A Python exception from either sets stop(), waits for the
  // work to end and propagates. An exception thrown by the work propagates
  // once it has ended.
  void run(const std::function<void()>& work, const std::function<void()>& on_wake);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false;
  bool finished_ = false;
  std::atomic<bool> stop_{false};
};

// Runs work(stop), a call of the library that looks at the flag `stop`
// (const std::atomic<bool>*) between its steps, as an InterruptibleCall;
// returns what it returns unless the call was interrupted.
template <typename Work>
auto interruptibly(Work work) {
  InterruptibleCall call;
  decltype(work(nullptr)) result{};
  call.run([&] { result = work(&call.stop()); }, [] {});
  return result;
}

}  // namespace mrmr_python
