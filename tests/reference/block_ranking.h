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
  std::string fault;        // a mismatch between the processes, or empty
  int64_t agreements = 0;   // calls of SelectionPeers::best per process
  int64_t votes = 0;        // calls of SelectionPeers::all_ok per process
  int64_t pair_estimates = 0;  // of every process
};

// The features of `dataset` in blocks starts[p] .. starts[p + 1] - 1
// (starts from 0 to the feature count, not decreasing; a block may be
// empty), ranked by `request` (its block and peers set per process).
BlockRanking rank_in_blocks(const mrmr::detail::Dataset& dataset,
                            const mrmr::detail::SelectionRequest& request,
                            const std::vector<int64_t>& starts);

// Blocks of a dataset: its features [first, last), labels and levels as
// they are (a block whose features have at most two levels is binary).
mrmr::detail::Dataset dataset_block(const mrmr::detail::Dataset& dataset, int64_t first,
                                    int64_t last);

}  // namespace reference
