// Chains of steps: every step's pick is the best of its chunks, the picks
// reach the caller in order, each chunk is done once and only after the whole
// step before it, however late a worker runs; a stop ends the chain at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "select/step_chain.h"
#include "select/worker_pool.h"
#include "threads/hardware_threads.h"

using namespace mrmr::detail;

namespace {

// The result of chunk `chunk` of step `step` after pick `previous`: small
// integer scores, so that ties between chunks are common.
ScoredCandidate chunk_result(int64_t step, int64_t previous, int64_t chunk) {
  uint64_t x = static_cast<uint64_t>(step) * 0x9E3779B97F4A7C15u ^
               static_cast<uint64_t>(previous + 7) * 0xBF58476D1CE4E5B9u ^
               static_cast<uint64_t>(chunk) * 0x94D049BB133111EBu;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9u;
  x ^= x >> 32;
  return {static_cast<float>(x % 5), chunk * 3 + static_cast<int64_t>((x >> 8) % 3)};
}

// The picks of steps first .. first + steps - 1, one step after another.
std::vector<ScoredCandidate> plain_picks(int64_t first, int64_t steps, int64_t chunks,
                                         ScoredCandidate previous) {
  std::vector<ScoredCandidate> picks;
  for (int64_t k = first; k < first + steps; ++k) {
    ScoredCandidate best;
    for (int64_t c = 0; c < chunks; ++c) merge_best(best, chunk_result(k, previous.index, c));
    picks.push_back(best);
    previous = best;
  }
  return picks;
}

// A chain on a pool whose workers may be held up, checked as it runs.
struct ChainCheck {
  int64_t first = 1;
  int64_t steps = 1;
  int64_t chunks = 1;
  // Worker `late_worker` sleeps for `late` at the start of its chunks of step
  // `late_step` (-1: no one).
  int32_t late_worker = -1;
  int64_t late_step = -1;
  std::chrono::microseconds late{0};
  // Every this many chunks one sleeps 100 us (0: none).
  int64_t sleep_every = 0;
  std::unique_ptr<std::atomic<int32_t>[]> done;  // per chunk of each step
  std::unique_ptr<std::atomic<int64_t>[]> step_done;
  std::atomic<int64_t> calls{0};
  std::atomic<int64_t> out_of_order{0};  // chunks begun before the step before ended
  std::atomic<int64_t> wrong_previous{0};

  void reset() {
    const auto cells = static_cast<std::size_t>(steps * chunks);
    done = std::make_unique<std::atomic<int32_t>[]>(cells);
    step_done = std::make_unique<std::atomic<int64_t>[]>(static_cast<std::size_t>(steps));
  }

  ScoredCandidate link(int32_t worker, int64_t step, const ScoredCandidate& previous,
                       int64_t chunk, const std::vector<ScoredCandidate>& expected,
                       ScoredCandidate before) {
    const int64_t k = step - first;
    if (k > 0 && step_done[static_cast<std::size_t>(k - 1)].load() != chunks) {
      out_of_order.fetch_add(1);
    }
    const ScoredCandidate should = k > 0 ? expected[static_cast<std::size_t>(k - 1)] : before;
    if (previous.index != should.index) wrong_previous.fetch_add(1);
    if (worker == late_worker && step == late_step) std::this_thread::sleep_for(late);
    if (sleep_every > 0 && calls.fetch_add(1) % sleep_every == sleep_every - 1) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    done[static_cast<std::size_t>(k * chunks + chunk)].fetch_add(1);
    const ScoredCandidate result = chunk_result(step, previous.index, chunk);
    step_done[static_cast<std::size_t>(k)].fetch_add(1);
    return result;
  }
};

// Runs one chain and compares everything with the plain steps; "" when all
// agree.
std::string run_and_check(StepChain& chain, WorkerPool& pool, ChainCheck& check,
                          ScoredCandidate before) {
  check.reset();
  const std::vector<ScoredCandidate> expected =
      plain_picks(check.first, check.steps, check.chunks, before);
  const auto caller = std::this_thread::get_id();
  std::vector<ScoredCandidate> delivered;
  int64_t foreign_delivery = 0;
  const auto link = [&](int32_t worker, int64_t step, const ScoredCandidate& previous,
                        int64_t chunk) {
    return check.link(worker, step, previous, chunk, expected, before);
  };
  const auto deliver = [&](const ScoredCandidate& pick) {
    if (std::this_thread::get_id() != caller) ++foreign_delivery;
    delivered.push_back(pick);
    return true;
  };
  StepChain::Links links;
  links.link = link;
  links.chunk_count = check.chunks;
  links.first_step = check.first;
  links.steps = check.steps;
  links.previous = before;
  if (!chain.run(pool, links, deliver)) return "stopped";
  for (int64_t i = 0; i < check.steps * check.chunks; ++i) {
    if (check.done[static_cast<std::size_t>(i)].load() != 1) {
      return "step " + std::to_string(check.first + i / check.chunks) + " chunk " +
             std::to_string(i % check.chunks) + " done " +
             std::to_string(check.done[static_cast<std::size_t>(i)].load()) + " times";
    }
  }
  if (check.out_of_order.load() != 0) return "a chunk begun before the step before ended";
  if (check.wrong_previous.load() != 0) return "a chunk given the wrong last pick";
  if (foreign_delivery != 0) return "a pick delivered on another thread";
  if (delivered.size() != static_cast<std::size_t>(check.steps)) {
    return std::to_string(delivered.size()) + " picks delivered";
  }
  for (int64_t k = 0; k < check.steps; ++k) {
    const ScoredCandidate want = k == 0 ? before : expected[static_cast<std::size_t>(k - 1)];
    const ScoredCandidate& got = delivered[static_cast<std::size_t>(k)];
    if (got.index != want.index || got.score != want.score) {
      return "delivery " + std::to_string(k) + " is " + std::to_string(got.index);
    }
    const ScoredCandidate kept = chain.pick(k);
    const ScoredCandidate& step_pick = expected[static_cast<std::size_t>(k)];
    if (kept.index != step_pick.index || kept.score != step_pick.score) {
      return "pick of step " + std::to_string(check.first + k) + " is " +
             std::to_string(kept.index) + ", not " + std::to_string(step_pick.index);
    }
  }
  return "";
}

// Calls body(pool, chain) for pools of 2 and 5 workers and of more workers
// than hardware threads, each with a chain prepared for it.
template <typename Body>
void on_each_pool(Body body) {
  for (int32_t size : {2, 5, available_hardware_threads() + 2}) {
    WorkerPool pool(size);
    StepChain chain;
    ASSERT_TRUE(chain.prepare(pool.size()));
    body(pool, chain);
  }
}

// Chains of every length back to back on one pool, chunks from fewer than
// the workers to several each, the step numbers going on from chain to chain.
TEST(StepChain, PicksAreThoseOfThePlainSteps) {
  on_each_pool([](WorkerPool& pool, StepChain& chain) {
    int64_t first = 1;
    ScoredCandidate before{0.5f, 4};
    for (int64_t steps : {1, 2, 3, 17, 200}) {
      for (int64_t chunks : {int64_t{1}, int64_t{pool.size()}, int64_t{4} * pool.size() + 3}) {
        ChainCheck check;
        check.first = first;
        check.steps = steps;
        check.chunks = chunks;
        EXPECT_EQ(run_and_check(chain, pool, check, before), "")
            << "pool of " << pool.size() << ", " << steps << " steps of " << chunks << " chunks";
        before = chain.pick(steps - 1);
        first += steps;
      }
    }
  });
}

// A worker, or the caller, held up for a long while: the others take over
// its chunks and run steps ahead; it catches up, and the caller still
// delivers every pick in order. Chunks held up at random on top.
TEST(StepChain, LateWorkersCatchUp) {
  on_each_pool([](WorkerPool& pool, StepChain& chain) {
    int64_t first = 1;
    for (int32_t late_worker : {0, 1, pool.size() - 1}) {
      for (int64_t sleep_every : {0, 7}) {
        ChainCheck check;
        check.first = first;
        check.steps = 60;
        check.chunks = int64_t{3} * pool.size();
        check.late_worker = late_worker;
        check.late_step = first + 5;
        check.late = std::chrono::milliseconds(5);
        check.sleep_every = sleep_every;
        EXPECT_EQ(run_and_check(chain, pool, check, {1.0f, 2}), "")
            << "pool of " << pool.size() << ", worker " << late_worker << " late, "
            << (sleep_every > 0 ? "random sleeps" : "no other sleeps");
        first += check.steps;
      }
    }
  });
}

// A stop asked for by the caller ends the chain at once, the picks after it
// undelivered; the next chain on the same pool runs as usual.
TEST(StepChain, StopEndsTheChain) {
  on_each_pool([](WorkerPool& pool, StepChain& chain) {
    int64_t first = 1;
    for (int64_t stop_at : {0, 1, 30}) {
      const int64_t chunks = int64_t{2} * pool.size();
      const auto link = [](int32_t, int64_t step, const ScoredCandidate& previous,
                           int64_t chunk) {
        return chunk_result(step, previous.index, chunk);
      };
      int64_t delivered = 0;
      const auto deliver = [&](const ScoredCandidate&) { return delivered++ < stop_at; };
      StepChain::Links links;
      links.link = link;
      links.chunk_count = chunks;
      links.first_step = first;
      links.steps = StepChain::kMostSteps;
      links.previous = {0.0f, 1};
      EXPECT_FALSE(chain.run(pool, links, deliver)) << "stop at " << stop_at;
      EXPECT_EQ(delivered, stop_at + 1);
      first += StepChain::kMostSteps;
      ChainCheck check;
      check.first = first;
      check.steps = 20;
      check.chunks = chunks;
      EXPECT_EQ(run_and_check(chain, pool, check, {0.0f, 3}), "") << "after a stop at " << stop_at;
      first += check.steps;
    }
  });
}

}  // namespace
