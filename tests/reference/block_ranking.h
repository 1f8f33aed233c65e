// A ranking by several processes, played in one: the dataset's features cut
// into contiguous blocks, one thread standing for each process with the
// rows of its block only, the threads joined by peers that pass what MPI
// would between them. Every call the engine makes of its peers is checked
// to be the same call on every thread (and the row of a pick to come from
// its owner), and the picks to be the same on every thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "estimate/dataset.h"
#include "reference/reference_ranking.h"
#include "select/selection_driver.h"

namespace reference {

struct BlockRanking {
  std::vector<Pick> picks;  // those given to the sink of the first process
  bool complete = false;    // every process's ranking ended complete
  bool stopped = false;     // every process's ranking ended stopped
  std::string fault;        // a mismatch between the processes, or empty
  int64_t agreements = 0;   // calls of SelectionPeers::best per process
  int64_t votes = 0;        // calls of SelectionPeers::all_ok per process
  int64_t pair_estimates = 0;  // of every process
};

// The features of `dataset` in blocks starts[p] .. starts[p + 1] - 1
// (starts from 0 to the feature count, not decreasing; a block may be
// empty), ranked by `request` (its block and peers set per process). With
// `stop_at` >= 0 the sink of the first process asks to stop at that pick
// (counted from 0), as a failed write would.
BlockRanking rank_in_blocks(const mrmr::detail::Dataset& dataset,
                            const mrmr::detail::SelectionRequest& request,
                            const std::vector<int64_t>& starts, int64_t stop_at = -1);

// A generated table of features: noise, noisy copies of the label, exact
// duplicates (ties), relabelled copies and constants, of 2 .. most_levels
// levels each but for the first `binary_first` features, which have two.
struct MixedTable {
  const char* name;
  int64_t n, m;
  int classes;
  int most_levels;
  int64_t binary_first;
  uint32_t seed;
};
mrmr::detail::Dataset mixed_dataset(const MixedTable& t);

// The same over blocks made already (dataset_block), of a dataset of
// `feature_total` features.
BlockRanking rank_blocks(const std::vector<mrmr::detail::Dataset>& blocks,
                         const std::vector<int64_t>& starts, int64_t feature_total,
                         const mrmr::detail::SelectionRequest& request,
                         int64_t stop_at = -1);

// Blocks of a dataset: its features [first, last), labels and levels as
// they are (a block whose features have at most two levels is binary).
mrmr::detail::Dataset dataset_block(const mrmr::detail::Dataset& dataset, int64_t first,
                                    int64_t last);

}  // namespace reference
