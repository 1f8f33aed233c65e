// The picks of a run of several processes as every process scores against
// them: a pick held here is read where it stands; the row or planes of one
// held elsewhere arrive from its owner (SelectionPeers) and are kept in a
// slot of their own, with what the estimates read besides (its ones and
// marginals, or its counts per value), counted again from the bits, as the
// owner counted them.
#pragma once

#include <cstdint>
#include <vector>

#include "estimate/binary_mutual_information.h"
#include "estimate/leveled_mutual_information.h"
#include "select/selection_driver.h"

namespace mrmr::detail {

// A feature picked so far, as the candidates are brought up to date with it:
// its row (its first plane in a run with features of more levels), and of a
// binary run its ones and marginals.
struct PickedRow {
  const uint64_t* row;
  int64_t ones;
  BinaryMarginals marginals;
};

// Whether the lazy steps run for `strategy` (not full), where with peers
// every process keeps a copy of each of the `count` picks held elsewhere,
// each of features of at most `most_levels` levels: when those copies would
// take more than a little memory (32 MiB), the lazy strategy takes the full
// sweep, a choice from quantities that every process has. lazy_only always
// runs the lazy steps.
bool lazy_steps_run(Strategy strategy, bool peers, int64_t count, int32_t most_levels,
                    int64_t words_per_row);

class SharedPicks {
 public:
  // Room for `slots` picks held elsewhere, each of at most `most_levels`
  // levels (2 for a binary run) and words_per_row words per plane; false
  // when it cannot be had. Not collective.
  bool prepare(int64_t slots, int32_t most_levels, int64_t words_per_row, bool leveled);

  // Collective: pick `feature` (numbered in the whole dataset) into slot
  // `slot`. Its owner passes `held`, the pick where it stands here (with
  // `held_levels`, its level count, in a leveled run); the others pass null.
  // A binary run counts the ones of a row by `popcount`.
  PickedRow share(SelectionPeers& peers, int64_t feature, const PickedRow* held,
                  int32_t held_levels, const LevelEstimator& estimator, PopcountFunction popcount,
                  int64_t slot);

  // The column of a pick of a leveled run whose first plane is `row`, when
  // it is one kept here; null when it is among the rows held (or none is).
  const LevelColumn* column_of(const uint64_t* row) const;

 private:
  int64_t plane_words_ = 0;     // of a slot
  int64_t words_per_row_ = 0;
  int32_t most_levels_ = 2;
  bool leveled_ = false;
  std::vector<uint64_t> words_;
  std::vector<int32_t> counts_;
  std::vector<float> marginals_;
  std::vector<LevelColumn> columns_;
};

}  // namespace mrmr::detail
