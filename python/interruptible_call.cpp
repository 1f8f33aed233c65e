#include "interruptible_call.h"

#include <chrono>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

namespace py = pybind11;

namespace mrmr_python {

namespace {

// How long the calling thread waits, at most, before it looks for signals.
constexpr auto kSignalCheckInterval = std::chrono::milliseconds(10);

// Stops the work and waits for its thread whenever the calling thread
// leaves, by an exception or not.
class WorkThread {
 public:
  explicit WorkThread(std::atomic<bool>& stop) : stop_(stop) {}
  WorkThread(const WorkThread&) = delete;
  WorkThread& operator=(const WorkThread&) = delete;
  ~WorkThread() {
    if (!thread_.joinable()) return;
    stop_ = true;
    py::gil_scoped_release unlocked;
    thread_.join();
  }
  // Where no thread can be had, the work runs on the calling thread
  // instead, to its end: fewer threads, not a failure.
  template <typename Body>
  void start(Body& body) {
    try {
      thread_ = std::thread(std::ref(body));
    } catch (const std::system_error&) {
      body();
    } catch (const std::bad_alloc&) {
      body();
    }
  }

 private:
  std::atomic<bool>& stop_;
  std::thread thread_;
};

}  // namespace

void InterruptibleCall::wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  woken_ = true;
  changed_.notify_one();
}

void InterruptibleCall::run(const std::function<void()>& work,
                            const std::function<void()>& on_wake) {
  std::exception_ptr failure;
  auto body = [&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_one();
  };
  {
    WorkThread thread(stop_);
    {
      py::gil_scoped_release unlocked;
      thread.start(body);
    }
    for (;;) {
      bool finished = false;
      {
        py::gil_scoped_release unlocked;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, kSignalCheckInterval, [this] { return finished_ || woken_; });
        woken_ = false;
        finished = finished_;
      }
      on_wake();
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      if (finished) break;
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace mrmr_python
