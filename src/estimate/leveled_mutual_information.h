// Mutual information in bits between discrete columns of any number of
// levels (feature_levels.h), from their bit planes: the estimator of the
// engine for datasets with features of more than two levels.
//
// The joint table of a first column of L1 levels and a second of L2 levels
// has L1 x L2 cells in the estimator's order, the second column's value
// major and the first's minor. The (L1 - 1)(L2 - 1) cells of two values
// above 0 are AND-popcounts of a plane of each; the cells of value 0 follow
// from each column's counts per level. The sum is that of cell_terms.h, so
// two columns of at most two levels get the bits of
// binary_mutual_information, and any two get the bits of the plain estimate
// over the same values.
#pragma once

#include <cstdint>

#include "estimate/and_popcount.h"
#include "estimate/class_counts.h"
#include "estimate/table_log.h"

namespace mrmr::detail {

// One column as the estimator reads it.
struct LevelColumn {
  // Plane k - 1 marks the samples of value k, for k = 1 .. levels - 1; the
  // planes are rows `words` apart (for one level, no plane is read).
  const uint64_t* planes;
  int32_t levels;
  const int32_t* counts;     // samples per value, levels of them
  const float* marginals;    // counts / N as the estimator rounds them
};

// What every estimate of a run shares: the sample count, the words of a
// plane, the AND-popcount and the logarithm of its kernel set, and the
// logarithm of 2 it divides by.
struct LevelEstimator {
  int64_t sample_count;
  int64_t words;
  AndPopcountFunction and_popcount;
  LogLanesFunction log_lanes;
  float log_two;
};

// Fills counts[0 .. levels - 1] and marginals from a column's planes.
void count_levels(const LevelEstimator& estimator, const uint64_t* planes, int32_t levels,
                  int32_t* counts, float* marginals);

// The estimate between the two columns; joint is room for their cells,
// joint[y * first.levels + x] for the first column's value x and the
// second's y.
float leveled_mutual_information(const LevelEstimator& estimator, const LevelColumn& first,
                                 const LevelColumn& second, int32_t* joint);

// The estimate from the joint counts alone (as count_joint_cells leaves
// them; the columns' planes are not read).
float joint_mutual_information(const LevelEstimator& estimator, const LevelColumn& first,
                               const LevelColumn& second, const int32_t* joint);

// Between the class labels of `layout` (first variable) and a column
// (second variable); class_ones is room for 2 x layout.class_total counts.
float leveled_class_mutual_information(const LevelEstimator& estimator, const ClassLayout& layout,
                                       const LevelColumn& column, int64_t* class_ones);

}  // namespace mrmr::detail
