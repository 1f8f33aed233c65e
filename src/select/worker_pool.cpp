#include "select/worker_pool.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "threads/hardware_threads.h"
#include "threads/small_thread.h"

namespace mrmr::detail {

namespace {

// How long an idle worker spins before it sleeps: a selection step is often
// shorter than a sleep and a wake-up, which in a virtual machine can take
// tens of microseconds.
constexpr auto kSpinTime = std::chrono::microseconds(300);
// After this long a spinning thread also yields between its checks: when the
// scheduler has put it on the processor of a thread that has work (the
// caller, or a worker holding a chunk), that thread runs at once instead of
// at the end of a time slice, which would hold up the whole step and send
// every other worker to sleep.
constexpr auto kYieldAfter = std::chrono::microseconds(20);

#if defined(MRMR_X86_VECTOR)
inline void cpu_relax() { __builtin_ia32_pause(); }
#else
inline void cpu_relax() {}
#endif

// Spins while `waiting()` holds, for at most kSpinTime; true if it stopped
// holding.
template <typename Waiting>
bool spin_while(Waiting waiting) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (!waiting()) return true;
      cpu_relax();
    }
    const auto spun = std::chrono::steady_clock::now() - start;
    if (spun >= kSpinTime) return false;
    if (spun >= kYieldAfter) sched_yield();
  }
}

void futex_wait(std::atomic<uint32_t>& word, uint32_t expected) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr,
          nullptr, 0);
}

void futex_wake_all(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr,
          nullptr, 0);
}

}  // namespace

WorkerPool::WorkerPool(int32_t worker_count) {
  // With more workers than hardware threads a spinning worker only takes
  // time from one that has work: then every wait sleeps at once.
  spinning_ = worker_count <= available_hardware_threads();
  const int32_t wanted = std::clamp(worker_count, 1, kMostWorkers) - 1;
  threads_.reserve(static_cast<std::size_t>(wanted));
  starts_.reserve(static_cast<std::size_t>(wanted));
  // Every claim word exists before any thread can look at one.
  claims_ = std::vector<ClaimWord>(static_cast<std::size_t>(wanted) + 1);
  done_ = std::vector<DoneWord>(static_cast<std::size_t>(wanted) + 1);
  for (int32_t w = 1; w <= wanted; ++w) {
    starts_.push_back({this, w});
    pthread_t thread{};
    if (!start_small_thread(thread, &WorkerPool::start_thread, &starts_.back())) {
      break;  // fewer workers; the chunks are shared among those there are
    }
    threads_.push_back(thread);
  }
}

WorkerPool::~WorkerPool() {
  stopping_.store(true);
  generation_.fetch_add(1);
  futex_wake_all(generation_);
  for (pthread_t thread : threads_) pthread_join(thread, nullptr);
}

void* WorkerPool::start_thread(void* context) {
  const Start& start = *static_cast<const Start*>(context);
  start.pool->thread_main(start.worker);
  return nullptr;
}

void WorkerPool::run(Job job, int64_t chunk_count, Meanwhile meanwhile) {
  if (chunk_count <= 0) {
    if (meanwhile) meanwhile();
    return;
  }
  const uint32_t job_number = generation_.load(std::memory_order_relaxed) + 1;
  job_.store(&job, std::memory_order_relaxed);
  current_.store((static_cast<uint64_t>(chunk_count) << 32) | job_number,
                 std::memory_order_release);
  generation_.store(job_number);  // sequentially consistent, against sleepers_
  // The waker takes the count: a worker that is woken but not yet running is
  // not woken again by every job that follows (each wake is a system call).
  if (sleepers_.load() > 0 && sleepers_.exchange(0) > 0) futex_wake_all(generation_);
  if (meanwhile) meanwhile();
  const int64_t left = chunk_count - work_on(0, job_number, chunk_count);
  const auto unfinished = [this, job_number, left] { return done_by_others(job_number) < left; };
  if (spinning_ && spin_while(unfinished)) return;
  while (unfinished()) sched_yield();  // a worker holding a chunk is not running
}

int64_t WorkerPool::done_by_others(uint32_t job_number) const {
  // Each worker's word is read, not updated: the lines of workers that have
  // not finished stay in this thread's cache until they do.
  int64_t total = 0;
  for (std::size_t w = 1; w < done_.size(); ++w) {
    const uint64_t word = done_[w].word.load(std::memory_order_acquire);
    if (static_cast<uint32_t>(word >> 32) == job_number) total += static_cast<int64_t>(word & 0xffffffffu);
  }
  return total;
}

int64_t WorkerPool::work_on(int32_t worker, uint32_t job_number, int64_t chunk_count) {
  const int32_t workers = size();
  int64_t done = 0;
  for (int32_t k = 0; k < workers; ++k) {
    const int32_t owner = (worker + k) % workers;
    // The owner's chunks are owner, owner + workers, owner + 2 workers ...
    const int64_t owned = chunk_count > owner ? (chunk_count - owner + workers - 1) / workers : 0;
    std::atomic<uint64_t>& claim = claims_[static_cast<std::size_t>(owner)].word;
    uint64_t seen = claim.load(std::memory_order_acquire);
    for (;;) {
      const auto stamp = static_cast<uint32_t>(seen >> 32);
      // A newer stamp: this job is over and another has begun; stop.
      if (static_cast<int32_t>(stamp - job_number) > 0) {
        k = workers;
        break;
      }
      const int64_t claimed = stamp == job_number ? static_cast<int64_t>(seen & 0xffffffffu) : 0;
      if (claimed >= owned) break;
      const uint64_t next = (static_cast<uint64_t>(job_number) << 32) | static_cast<uint64_t>(claimed + 1);
      if (!claim.compare_exchange_weak(seen, next, std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
        continue;
      }
      // The job cannot change before this chunk is done: the next one is set
      // up only once every chunk of this one has completed.
      (*job_.load(std::memory_order_relaxed))(worker, claimed * workers + owner);
      ++done;
      seen = claim.load(std::memory_order_acquire);
    }
  }
  if (done > 0 && worker > 0) {
    done_[static_cast<std::size_t>(worker)].word.store(
        (static_cast<uint64_t>(job_number) << 32) | static_cast<uint64_t>(done),
        std::memory_order_release);
  }
  return done;
}

void WorkerPool::thread_main(int32_t worker) {
  uint32_t done = 0;
  for (;;) {
    const auto idle = [this, done] {
      return generation_.load(std::memory_order_acquire) == done;
    };
    if (spinning_) spin_while(idle);
    uint32_t now = generation_.load(std::memory_order_acquire);
    while (now == done) {
      sleepers_.fetch_add(1);  // taken back by the job that wakes it
      futex_wait(generation_, done);
      now = generation_.load(std::memory_order_acquire);
    }
    if (stopping_.load()) return;
    const uint64_t current = current_.load(std::memory_order_acquire);
    work_on(worker, static_cast<uint32_t>(current), static_cast<int64_t>(current >> 32));
    done = static_cast<uint32_t>(current);
  }
}

}  // namespace mrmr::detail
