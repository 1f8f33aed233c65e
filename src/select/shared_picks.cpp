/*
 * Keeps lasting local copies of picked rows that arrive from other processes, so that they can be
 * read after later exchanges. One call sizes the slots, then each shared pick fills its own slot,
 * and a row pointer alone leads back to that slot's level data. The rows handed out point into the
 * slot storage, so sizing it again would invalidate them.
 */
#include "select/shared_picks.h"

#include <algorithm>
#include <new>


namespace mrmr::detail {

bool lazy_steps_run(Strategy strategy, bool peers, int64_t count, int32_t most_levels,
                    int64_t words_per_row) {
  constexpr int64_t kMostCopyBytes = int64_t{32} << 20;
  if (strategy == Strategy::full) return false;
  if (strategy == Strategy::lazy_only || !peers) return true;
  const int64_t copy_bytes = std::max(1, most_levels - 1) * std::max<int64_t>(words_per_row, 1) *
                             static_cast<int64_t>(sizeof(uint64_t));
  // Dividing the budget avoids overflow in count * copy_bytes: binary rows of 1000 words take 8000
  // bytes each, so up to 4194 picks run lazily.
  return count <= kMostCopyBytes / copy_bytes;
}

bool SharedPicks::prepare(int64_t slots, int32_t most_levels, int64_t words_per_row,
                          bool leveled) {
  leveled_ = leveled;
  most_levels_ = std::max(most_levels, 2);
  words_per_row_ = words_per_row;
  plane_words_ = static_cast<int64_t>(most_levels_ - 1) * words_per_row;
  const auto count = static_cast<std::size_t>(std::max<int64_t>(slots, 0));
  try {
    words_.assign(count * static_cast<std::size_t>(plane_words_), 0);
    if (leveled) {
      counts_.assign(count * static_cast<std::size_t>(most_levels_), 0);
      marginals_.assign(count * static_cast<std::size_t>(most_levels_), 0.0f);
      columns_.resize(count);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

PickedRow SharedPicks::share(SelectionPeers& peers, int64_t feature, const PickedRow* held,
                             int32_t held_levels, const LevelEstimator& estimator,
                             PopcountFunction popcount, int64_t slot) {
  int32_t levels = held_levels;
  const uint64_t* arrived = nullptr;
  if (leveled_) {
    // The exchange is collective, so the owner takes part too, although it then returns its own
    // row and leaves the slot unfilled.
    arrived = peers.planes(feature, held != nullptr ? held->row : nullptr, levels);
  } else {
    arrived = peers.row(feature, held != nullptr ? held->row : nullptr);
  }
  if (held != nullptr) return *held;
  const auto at = static_cast<std::size_t>(slot);
  uint64_t* words = words_.data() + at * static_cast<std::size_t>(plane_words_);
  const int64_t planes = leveled_ ? std::max(1, levels - 1) : 1;
  // The arrived words last only until the next peer call, hence the copy.
  std::copy(arrived, arrived + planes * words_per_row_, words);
  if (!leveled_) {
    const int64_t ones = popcount(words, words_per_row_);
    return {words, ones, binary_marginals(ones, estimator.sample_count)};
  }
  int32_t* counts = counts_.data() + at * static_cast<std::size_t>(most_levels_);
  float* marginals = marginals_.data() + at * static_cast<std::size_t>(most_levels_);
  count_levels(estimator, words, levels, counts, marginals);
  columns_[at] = {words, levels, counts, marginals};
  // A leveled pick carries no ones or binary marginals; its counts are reached through column_of.
  return {words, 0, {}};
}

const LevelColumn* SharedPicks::column_of(const uint64_t* row) const {
  if (!leveled_ || words_.empty()) return nullptr;
  const uint64_t* first = words_.data();
  // Rows held locally lie outside the slots and give null. With 40 words per slot, offset 80 gives
  // slot 2.
  if (row < first || row >= first + words_.size()) return nullptr;
  return &columns_[static_cast<std::size_t>((row - first) / plane_words_)];
}

}  // namespace mrmr::detail
