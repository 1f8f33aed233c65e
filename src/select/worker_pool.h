// Worker threads started once per run; each job is cut into chunks that the
// workers, the calling thread among them, claim one at a time.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/function_ref.h"
#include "mrmr/limits.h"
#include "select/claim_words.h"

namespace mrmr::detail {

class WorkerPool {
 public:
  // Does chunk `chunk` of a job on worker `worker` (0 is the calling thread).
  using Job = FunctionRef<void(int32_t worker, int64_t chunk)>;
  // Work of the calling thread alongside a job.
  using Meanwhile = FunctionRef<void()>;
  static constexpr int64_t kMostChunks = int64_t{1} << 31;
  static constexpr int32_t kMostWorkers = kMaxThreads;

  // Starts worker_count - 1 threads, with small stacks. When a thread cannot
  // be started the pool simply has fewer workers. Throws std::bad_alloc, with
  // no thread started, when its own bookkeeping cannot be had.
  explicit WorkerPool(int32_t worker_count);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int32_t size() const { return static_cast<int32_t>(threads_.size()) + 1; }
  // Whether idle workers spin (there are no more workers than hardware
  // threads) rather than sleep at once.
  bool spinning() const { return spinning_; }

  // Runs job on chunks 0 .. chunk_count - 1 (at most kMostChunks of them) and
  // returns when every chunk is done. Allocates nothing. Worker w first does
  // chunks w, w + size(), w + 2 size() ... in that order, then, if the job
  // is still running a moment later, takes over chunks of workers that are
  // behind: one that is late, or not scheduled at all, holds up no more than
  // the chunk it is on.
  //
  // `meanwhile`, when given, is called on the calling thread once the other
  // workers can start, before it takes chunks itself: work that must not
  // hold up the job, such as printing the result of the previous one.
  void run(Job job, int64_t chunk_count, Meanwhile meanwhile = {});

 private:
  // What a worker did of a job: its number (high 32 bits) and how many chunks
  // (low 32 bits), written by the worker alone, read by the caller of run.
  struct alignas(64) DoneWord {
    std::atomic<uint64_t> word{0};
  };

  struct Start {
    WorkerPool* pool;
    int32_t worker;
  };
  static void* start_thread(void* context);
  void thread_main(int32_t worker);
  // Claims and does the chunks of job `job_number` owned by `worker`, adding
  // them to done; false when a newer job has begun.
  bool do_own_chunks(int32_t worker, uint32_t job_number, int64_t chunk_count, int64_t& done);
  // Claims and does the chunks of the other workers that are left.
  void take_over_chunks(int32_t worker, uint32_t job_number, int64_t chunk_count, int64_t& done);
  // Tells the caller of run that `worker` has done `done` chunks of the job.
  void publish_done(int32_t worker, uint32_t job_number, int64_t done);
  // Claims and does the chunks of `owner` that are left, `seen` being its
  // claim word as last read; adds them to done. -1 when a newer job has
  // begun, else 0.
  int64_t claim_chunks(int32_t worker, int32_t owner, uint32_t job_number, int64_t chunk_count,
                       uint64_t seen, int64_t& done);
  // Chunks of job `job_number` done by the workers other than the caller.
  int64_t done_by_others(uint32_t job_number) const;

  std::vector<pthread_t> threads_;
  std::vector<Start> starts_;
  std::vector<ClaimWord> claims_;  // stamped with the job number
  std::vector<DoneWord> done_;
  bool spinning_ = false;
  // What a worker reads to start a job, on one cache line written by the
  // caller alone.
  struct alignas(64) Control {
    // The current job: its number (low 32 bits) and chunk count (high 32).
    std::atomic<uint64_t> current{0};
    std::atomic<uint32_t> generation{0};  // the job number again, to sleep on
    Job job;  // the caller's, while run() lasts
  };
  Control control_;
  alignas(64) std::atomic<int32_t> sleepers_{0};  // workers gone to sleep since the last wake
  std::atomic<bool> stopping_{false};
};

}  // namespace mrmr::detail
