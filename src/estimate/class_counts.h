// The ones of a binary row counted per class: all that the labels contribute
// to a feature's relevance.
#pragma once

#include <cstdint>
#include <vector>

#include "estimate/and_popcount.h"

namespace mrmr::detail {

struct ClassLayout {
  int64_t sample_count = 0;
  int32_t class_total = 0;
  std::vector<int64_t> class_sizes;     // samples per class
  std::vector<uint16_t> sample_class;   // the dense class of every sample
  // For few classes: one indicator row per class but the last, in the bit
  // layout of the feature rows, so that a class's ones are one AND-popcount.
  int64_t words_per_row = 0;
  std::vector<uint64_t> class_rows;
};

// Labels already re-coded to 0..class_total-1.
ClassLayout make_class_layout(const int16_t* dense_labels, int64_t sample_count,
                              int32_t class_total, int64_t words_per_row);

// class_ones[a] = ones of the row among the samples of class a; the row has
// layout.words_per_row words and `ones` ones in all. Few classes are counted
// by `and_popcount`, the run's (arithmetic_kernels.h).
void count_class_ones(AndPopcountFunction and_popcount, const ClassLayout& layout,
                      const uint64_t* row, int64_t ones, int64_t* class_ones);

}  // namespace mrmr::detail
