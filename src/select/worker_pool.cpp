#include "select/worker_pool.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "select/spin_wait.h"
#include "threads/hardware_threads.h"
#include "threads/small_thread.h"

namespace mrmr::detail {

namespace {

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
  control_.generation.fetch_add(1);
  futex_wake_all(control_.generation);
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
  const uint32_t job_number = control_.generation.load(std::memory_order_relaxed) + 1;
  // No worker reads the job before it has claimed a chunk of this one.
  control_.job = job;
  control_.current.store((static_cast<uint64_t>(chunk_count) << 32) | job_number,
                         std::memory_order_release);
  control_.generation.store(job_number);  // sequentially consistent, against sleepers_
  // The waker takes the count: a worker that is woken but not yet running is
  // not woken again by every job that follows (each wake is a system call).
  if (sleepers_.load() > 0 && sleepers_.exchange(0) > 0) futex_wake_all(control_.generation);
  if (meanwhile) meanwhile();
  // The job is this thread's: no newer one can begin while it runs.
  int64_t done = 0;
  do_own_chunks(0, job_number, chunk_count, done);
  const auto unfinished = [this, job_number, chunk_count, &done] {
    return done_by_others(job_number) < chunk_count - done;
  };
  if (spinning_ && spin_while(unfinished, kTakeOverAfter)) return;
  take_over_chunks(0, job_number, chunk_count, done);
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

int64_t WorkerPool::claim_chunks(int32_t worker, int32_t owner, uint32_t job_number,
                                 int64_t chunk_count, uint64_t seen, int64_t& done) {
  const int32_t workers = size();
  // The owner's chunks are owner, owner + workers, owner + 2 workers ...
  const int64_t owned = chunk_count > owner ? (chunk_count - owner + workers - 1) / workers : 0;
  std::atomic<uint64_t>& claim = claims_[static_cast<std::size_t>(owner)].word;
  for (;;) {
    const auto stamp = static_cast<uint32_t>(seen >> 32);
    // A newer stamp: this job is over and another has begun.
    if (static_cast<int32_t>(stamp - job_number) > 0) return -1;
    const int64_t claimed = stamp == job_number ? static_cast<int64_t>(seen & 0xffffffffu) : 0;
    if (claimed >= owned) return 0;
    const uint64_t next = (static_cast<uint64_t>(job_number) << 32) | static_cast<uint64_t>(claimed + 1);
    if (!claim.compare_exchange_weak(seen, next, std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
      continue;
    }
    // The job cannot change before this chunk is done: the next one is set
    // up only once every chunk of this one has completed.
    control_.job(worker, claimed * workers + owner);
    ++done;
    seen = claim.load(std::memory_order_acquire);
  }
}

bool WorkerPool::do_own_chunks(int32_t worker, uint32_t job_number, int64_t chunk_count,
                               int64_t& done) {
  const auto own = static_cast<std::size_t>(worker);
  return claim_chunks(worker, worker, job_number, chunk_count,
                      claims_[own].word.load(std::memory_order_acquire), done) >= 0;
}

void WorkerPool::take_over_chunks(int32_t worker, uint32_t job_number, int64_t chunk_count,
                                  int64_t& done) {
  // A worker that has told what it did of this job has no chunk of its own
  // left (the caller tells nothing).
  const auto behind = [this, job_number](int32_t owner) {
    const uint64_t told = done_[static_cast<std::size_t>(owner)].word.load(std::memory_order_relaxed);
    return owner == 0 || static_cast<uint32_t>(told >> 32) != job_number;
  };
  claim_from_others(worker, claims_, size(), behind, [&](int32_t owner, uint64_t seen) {
    return claim_chunks(worker, owner, job_number, chunk_count, seen, done) >= 0;
  });
}

void WorkerPool::publish_done(int32_t worker, uint32_t job_number, int64_t done) {
  done_[static_cast<std::size_t>(worker)].word.store(
      (static_cast<uint64_t>(job_number) << 32) | static_cast<uint64_t>(done),
      std::memory_order_release);
}

void WorkerPool::thread_main(int32_t worker) {
  uint32_t done = 0;  // the job last worked on
  int64_t chunks_done = 0;  // of that job
  for (;;) {
    const auto idle = [this, done] {
      return control_.generation.load(std::memory_order_acquire) == done;
    };
    if (spinning_) spin_while(idle);
    uint32_t now = control_.generation.load(std::memory_order_acquire);
    while (now == done) {
      sleepers_.fetch_add(1);  // taken back by the job that wakes it
      futex_wait(control_.generation, done);
      now = control_.generation.load(std::memory_order_acquire);
    }
    if (stopping_.load()) return;
    const uint64_t current = control_.current.load(std::memory_order_acquire);
    const auto job_number = static_cast<uint32_t>(current);
    const auto chunk_count = static_cast<int64_t>(current >> 32);
    // The job can be met twice: `current` names it before `generation`
    // does. Then the count goes on from the first time, since a worker's
    // word tells all it did of the job.
    if (job_number != done) chunks_done = 0;
    done = job_number;
    // Its own chunks first, told at once; then, unless the next job has
    // begun meanwhile, the chunks of the others that are left.
    const int64_t before = chunks_done;
    if (!do_own_chunks(worker, job_number, chunk_count, chunks_done)) continue;
    if (chunks_done > before) publish_done(worker, job_number, chunks_done);
    const auto same_job = [this, job_number] {
      return static_cast<uint32_t>(control_.current.load(std::memory_order_acquire)) == job_number;
    };
    if (spinning_ && spin_while(same_job, kTakeOverAfter)) continue;
    const int64_t own = chunks_done;
    take_over_chunks(worker, job_number, chunk_count, chunks_done);
    if (chunks_done > own) publish_done(worker, job_number, chunks_done);
  }
}

}  // namespace mrmr::detail
