// The words through which the workers of a step claim its chunks: one per
// worker, on a line of its own, holding the job or step it was last claimed
// for (high 32 bits) and how many of its owner's chunks of that are claimed
// (low 32 bits). Claims are compare-exchanges, mostly by the owner; a word
// stamped with an older job counts as nothing claimed yet, so no one has to
// reset the words between jobs.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace mrmr::detail {

struct alignas(64) ClaimWord {
  std::atomic<uint64_t> word{0};
};

// Calls claim(owner, word as read) for each worker other than `worker` that
// `behind(owner)` holds may still have chunks of its own unclaimed, from the
// next worker on (so that those taking over spread over the late ones),
// until claim returns false. The words are read in groups, their loads
// issued together: the misses on lines last written by their owners
// overlap instead of following one another, and the words of workers that
// are not behind are not read at all, so those lines stay with their owners.
template <typename Behind, typename Claim>
void claim_from_others(int32_t worker, const std::vector<ClaimWord>& claims, int32_t workers,
                       Behind behind, Claim claim) {
  constexpr int32_t kReadAtOnce = 16;
  uint64_t seen[kReadAtOnce];
  int32_t owners[kReadAtOnce];
  for (int32_t k = 1; k < workers; k += kReadAtOnce) {
    const int32_t group = std::min(kReadAtOnce, workers - k);
    int32_t late = 0;
    for (int32_t i = 0; i < group; ++i) {
      const int32_t owner = (worker + k + i) % workers;
      if (behind(owner)) owners[late++] = owner;
    }
    for (int32_t i = 0; i < late; ++i) {
      seen[i] = claims[static_cast<std::size_t>(owners[i])].word.load(std::memory_order_acquire);
    }
    for (int32_t i = 0; i < late; ++i) {
      if (!claim(owners[i], seen[i])) return;
    }
  }
}

}  // namespace mrmr::detail
