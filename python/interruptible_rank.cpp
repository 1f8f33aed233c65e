#include "interruptible_rank.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace py = pybind11;

namespace mrmr_python {

namespace {

// How long the calling thread waits, at most, before it looks for signals.
constexpr auto kSignalCheckInterval = std::chrono::milliseconds(100);

// What the ranking thread shares with the calling thread. The pick vectors
// are reserved up front and never grow past it, so that the calling thread
// may read the first `made` entries while more are appended.
struct SharedRun {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t made = 0;
  bool finished = false;
  bool wake_on_picks = false;
  mrmr::Status status;
  std::atomic<bool> stop{false};
};

// Stops the engine and waits for its thread whenever the calling thread
// leaves, by an exception or not.
class RankingThread {
 public:
  RankingThread(SharedRun& run) : run_(run) {}
  ~RankingThread() {
    if (!thread_.joinable()) return;
    run_.stop = true;
    py::gil_scoped_release unlocked;
    thread_.join();
  }
  // Where no thread can be had, the ranking runs on the calling thread
  // instead, to its end: fewer threads, not a failure.
  template <typename Body>
  void start(Body body) {
    try {
      thread_ = std::thread(body);
    } catch (const std::system_error&) {
      body();
    } catch (const std::bad_alloc&) {
      body();
    }
  }

 private:
  SharedRun& run_;
  std::thread thread_;
};

}  // namespace

mrmr::Status rank_interruptibly(const mrmr::Dataset& dataset, const mrmr::RankOptions& options,
                                const py::object& on_pick, mrmr::Ranking& out) {
  const int64_t m = dataset.feature_count();
  const int64_t count = options.count == 0 ? m : std::clamp<int64_t>(options.count, 0, m);
  out.features.clear();
  out.scores.clear();
  out.features.reserve(static_cast<std::size_t>(count));
  out.scores.reserve(static_cast<std::size_t>(count));
  const int64_t* features = out.features.data();
  const float* scores = out.scores.data();

  SharedRun run;
  run.wake_on_picks = !on_pick.is_none();
  RankingThread ranking(run);
  {
    py::gil_scoped_release unlocked;
    ranking.start([&dataset, &options, &out, &run, count] {
      mrmr::Status status;
      try {
        // The engine hands over a pick while it scores the next step; the
        // answer to it is where a stop takes effect.
        status = mrmr::rank_while(
            dataset, options,
            [&out, &run, count](int64_t feature, float score) {
              // Never past the reserve: the calling thread reads the entries.
              if (static_cast<int64_t>(out.features.size()) == count) return false;
              std::lock_guard<std::mutex> lock(run.mutex);
              out.features.push_back(feature);
              out.scores.push_back(score);
              run.made = out.features.size();
              if (run.wake_on_picks) run.changed.notify_one();
              return !run.stop.load(std::memory_order_relaxed);
            },
            &out.relevance);
      } catch (const std::bad_alloc&) {
        status = {mrmr::Status::Code::out_of_memory, "out of memory"};
      }
      std::lock_guard<std::mutex> lock(run.mutex);
      run.status = status;
      run.finished = true;
      run.changed.notify_one();
    });
  }
  std::size_t delivered = 0;
  for (;;) {
    std::size_t made = 0;
    bool finished = false;
    {
      py::gil_scoped_release unlocked;
      std::unique_lock<std::mutex> lock(run.mutex);
      run.changed.wait_for(lock, kSignalCheckInterval, [&] {
        return run.finished || (run.wake_on_picks && run.made > delivered);
      });
      made = run.made;
      finished = run.finished;
    }
    if (on_pick.is_none()) delivered = made;
    for (; delivered < made; ++delivered) {
      on_pick(delivered + 1, features[delivered], scores[delivered]);
    }
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (finished) break;
  }
  return run.status;
}

}  // namespace mrmr_python
