// The worker pool: every chunk of every job done exactly once, by a worker of
// the pool, before run returns; job after job on the same threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>

#include "select/worker_pool.h"
#include "threads/hardware_threads.h"

using namespace mrmr::detail;

namespace {

struct Tally {
  explicit Tally(int64_t chunks) : done(new std::atomic<int32_t>[static_cast<std::size_t>(chunks)]), size(static_cast<std::size_t>(chunks)) {
    for (std::size_t c = 0; c < size; ++c) done[c].store(0);
  }
  std::unique_ptr<std::atomic<int32_t>[]> done;
  std::size_t size;
  int32_t pool_size = 0;
  std::thread::id caller;
  std::atomic<int64_t> foreign_worker{0};   // chunks given a worker number outside the pool
  std::atomic<int64_t> worker_zero_elsewhere{0};  // worker 0 not on the calling thread
  int32_t spin = 0;                          // busy work per chunk
};

void count_chunk(Tally& tally, int32_t worker, int64_t chunk) {
  if (worker < 0 || worker >= tally.pool_size) tally.foreign_worker.fetch_add(1);
  if (worker == 0 && std::this_thread::get_id() != tally.caller) {
    tally.worker_zero_elsewhere.fetch_add(1);
  }
  volatile int32_t sink = 0;
  for (int32_t i = 0; i < tally.spin; ++i) sink = sink + i;
  tally.done[static_cast<std::size_t>(chunk)].fetch_add(1, std::memory_order_relaxed);
}

TEST(WorkerPool, EveryChunkOnceInEveryRun) {
  constexpr int64_t kChunkCounts[] = {0, 1, 5, 1000};
  std::mt19937 random(17);
  for (int32_t size : {1, 2, 3, 17}) {
    WorkerPool pool(size);
    ASSERT_GE(pool.size(), 1);
    ASSERT_LE(pool.size(), size);
    for (int round = 0; round < 150; ++round) {
      // Consecutive jobs of different sizes; now and then a pause long
      // enough for idle workers to go to sleep.
      const int64_t chunks = kChunkCounts[random() % 4];
      if (round % 25 == 24) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      Tally tally(chunks);
      tally.pool_size = pool.size();
      tally.caller = std::this_thread::get_id();
      tally.spin = static_cast<int32_t>(random() % 3) * 200;
      pool.run([&](int32_t worker, int64_t chunk) { count_chunk(tally, worker, chunk); }, chunks);
      int64_t wrong = 0;
      for (int64_t c = 0; c < chunks; ++c) wrong += tally.done[static_cast<std::size_t>(c)].load() != 1 ? 1 : 0;
      ASSERT_EQ(wrong, 0) << "pool of " << size << ", round " << round << ", " << chunks
                          << " chunks";
      EXPECT_EQ(tally.foreign_worker.load(), 0);
      EXPECT_EQ(tally.worker_zero_elsewhere.load(), 0);
    }
  }
}

// Many short jobs back to back, the pattern of the selection steps.
TEST(WorkerPool, ShortJobsBackToBack) {
  for (int32_t size : {2, 3, 17}) {
    WorkerPool pool(size);
    Tally tally(64);
    tally.pool_size = pool.size();
    tally.caller = std::this_thread::get_id();
    const int runs = 2000;
    const auto job = [&](int32_t worker, int64_t chunk) { count_chunk(tally, worker, chunk); };
    for (int run = 0; run < runs; ++run) pool.run(job, 1 + run % 64);
    int64_t expected_total = 0;
    int64_t total = 0;
    for (int run = 0; run < runs; ++run) expected_total += 1 + run % 64;
    for (int64_t c = 0; c < 64; ++c) {
      // Chunk c belongs to every run with more than c chunks.
      int32_t expected = 0;
      for (int run = 0; run < runs; ++run) expected += 1 + run % 64 > c ? 1 : 0;
      EXPECT_EQ(tally.done[static_cast<std::size_t>(c)].load(), expected) << "pool of " << size << ", chunk " << c;
      total += tally.done[static_cast<std::size_t>(c)].load();
    }
    EXPECT_EQ(total, expected_total);
    EXPECT_EQ(tally.foreign_worker.load(), 0);
  }
}

// A job after a pause long enough for every idle worker to go to sleep: each
// worker's own chunk waits until every worker of the pool has started one,
// so a worker that is not woken shows as missing (the others would do its
// chunk after the wait, and the job would still complete).
struct Roll {
  std::atomic<uint64_t> seen{0};  // bit w: worker w has started a chunk
  int32_t pool_size = 0;
};

void wait_for_everyone(Roll& roll, int32_t worker) {
  roll.seen.fetch_or(uint64_t{1} << worker);
  const uint64_t everyone = (uint64_t{1} << roll.pool_size) - 1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (roll.seen.load() != everyone && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
}

TEST(WorkerPool, SleepingWorkersAreWokenForTheNextJob) {
  for (int32_t size : {2, 3, 8}) {
    WorkerPool pool(size);
    ASSERT_EQ(pool.size(), size);
    for (int round = 0; round < 10; ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      Roll roll;
      roll.pool_size = pool.size();
      pool.run([&](int32_t worker, int64_t) { wait_for_everyone(roll, worker); }, pool.size());
      EXPECT_EQ(roll.seen.load(), (uint64_t{1} << size) - 1)
          << "pool of " << size << ", round " << round;
    }
  }
}

// Until `done` reaches `target`, for at most five seconds; false on timeout.
bool wait_until(const std::atomic<int64_t>& done, int64_t target) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (done.load() < target) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

// A worker that stops on a chunk holds up that chunk alone: the others (one
// at least is free) take over all its other chunks, and those of a caller
// busy with its own work meanwhile. Also with more workers than hardware
// threads, where idle workers sleep instead of spinning.
TEST(WorkerPool, ChunksOfAWorkerThatStopsAreTakenOver) {
  for (int32_t size : {3, 8, available_hardware_threads() + 2}) {
    WorkerPool pool(size);
    ASSERT_GE(pool.size(), 3) << "pool of " << size;
    const int64_t chunks = int64_t{4} * pool.size();
    for (int round = 0; round < 20; ++round) {
      Tally tally(chunks);
      std::atomic<int64_t> done{0};
      std::atomic<bool> timed_out{false};
      // Chunk 1, worker 1's first, waits for every other chunk.
      const auto job = [&](int32_t, int64_t chunk) {
        if (chunk == 1 && !wait_until(done, chunks - 1)) timed_out.store(true);
        tally.done[static_cast<std::size_t>(chunk)].fetch_add(1);
        done.fetch_add(1);
      };
      // The caller, for its part, waits for every chunk but chunk 1 before
      // it takes any of its own.
      const auto meanwhile = [&] {
        if (!wait_until(done, chunks - 1)) timed_out.store(true);
      };
      if (round % 5 == 4) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      pool.run(job, chunks, meanwhile);
      EXPECT_FALSE(timed_out.load()) << "pool of " << size << ", round " << round;
      EXPECT_EQ(done.load(), chunks);
      for (int64_t c = 0; c < chunks; ++c) {
        ASSERT_EQ(tally.done[static_cast<std::size_t>(c)].load(), 1)
            << "pool of " << size << ", round " << round << ", chunk " << c;
      }
    }
  }
}

}  // namespace
