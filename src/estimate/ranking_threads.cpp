#include "estimate/ranking_threads.h"

#include <algorithm>
#include <atomic>

#include "estimate/bit_rows.h"
#include "threads/hardware_threads.h"

namespace mrmr::detail {

namespace {

std::atomic<ThreadSizing> sizing_choice{ThreadSizing::by_work};

// The cost of one pair on one thread: a fixed part (the estimate's
// divisions and logarithms) and a part per 64-bit word of a row (the
// AND-popcount), in picoseconds; from bench/pair_cost.py on AVX2 and
// AVX-512 machines (3.2 to 3.7 ns at N <= 1000, 136 ns at N = 100000).
constexpr int64_t kPairPicoseconds = 3500;
constexpr int64_t kWordPicoseconds = 85;
// A step of less work than this runs on the calling thread alone. A step
// shared among the workers costs a few microseconds of hand-over, and the
// pool's threads take tens of microseconds each to start; measured in
// whole runs of `mrmr rank` (bench/startup_bench.py), one thread was the
// fastest at 500 x 1000, 2000 x 1000 and 20000 x 200 (about 2 to 3 us a
// step), several threads at 500 x 2000 and 20000 x 500 (4 to 8 us).
constexpr int64_t kSharedStepPicoseconds = 4'000'000;
// The relevance pass costs about this much per class of a feature (the
// class's ones and the logarithms of its cells), and a pass of more than
// this (1 ms) is shared: at N = 4000, M = 300 with 1600 classes a whole run
// took 12 ms on one thread against 6 ms on 15.
constexpr int64_t kClassPicoseconds = 10'000;
constexpr int64_t kSharedRelevancePicoseconds = 1'000'000'000;

}  // namespace

int32_t ranking_threads(int64_t samples, int64_t features, int64_t classes, int64_t picks,
                        int32_t asked) {
  if (sizing_choice.load(std::memory_order_relaxed) == ThreadSizing::as_asked && asked > 0) {
    return asked;
  }
  const int32_t cpus = available_hardware_threads();
  const int32_t most = asked > 0 ? std::min(asked, cpus) : cpus;
  // The candidates of the average step of the full sweep, each scored
  // against the last pick. (The lazy steps score fewer, but each step
  // meets them all on the workers.)
  const int64_t candidates = std::max<int64_t>(1, features - std::max<int64_t>(picks, 1) / 2);
  const int64_t words = words_for_bits(samples);
  const int64_t pair = kPairPicoseconds + kWordPicoseconds * words;
  const int64_t per_feature =
      std::max<int64_t>(classes, 1) * (kClassPicoseconds + kWordPicoseconds * words);
  const bool small_steps = candidates < kSharedStepPicoseconds / pair;
  const bool small_relevance = features < kSharedRelevancePicoseconds / per_feature;
  return small_steps && small_relevance ? 1 : std::max(1, most);
}

void set_thread_sizing(ThreadSizing sizing) {
  sizing_choice.store(sizing, std::memory_order_relaxed);
}

}  // namespace mrmr::detail
