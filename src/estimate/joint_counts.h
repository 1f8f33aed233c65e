// The joint counts of two columns of several levels from the counts of
// their pairs of planes: written once for
// the estimator's own use (leveled_mutual_information.cpp) and for the
// scoring loops built per instruction set (select/leveled_scoring_loop.h).
//
// Everything here has internal linkage, as in binary_mutual_information_lanes.h.
#pragma once

#include <cstdint>

#include "estimate/leveled_mutual_information.h"

namespace mrmr::detail {

namespace joint_counts_detail {
namespace {

// Cell y * first.levels + x (the first column's value x, the second's y) of
// the joint table into joint[cell * stride]: the (L1 - 1)(L2 - 1) cells of
// two values above 0 given by both(x, y), the others from each column's
// counts per value.
template <class Both>
inline void count_joint_cells(Both both, const LevelColumn& first, const LevelColumn& second,
                              int32_t* joint, int64_t stride) {
  const int32_t l1 = first.levels;
  const int32_t l2 = second.levels;
  for (int32_t x = 0; x < l1; ++x) joint[x * stride] = first.counts[x];
  for (int32_t y = 1; y < l2; ++y) {
    int32_t* column = joint + static_cast<int64_t>(y) * l1 * stride;
    int32_t rest = second.counts[y];
    for (int32_t x = 1; x < l1; ++x) {
      const int32_t cell = both(x, y);
      column[x * stride] = cell;
      joint[x * stride] -= cell;
      rest -= cell;
    }
    column[0] = rest;
    joint[0] -= rest;
  }
}

// The plane of value v (1 .. levels - 1) of a column whose planes are
// `words` apart.
inline const uint64_t* value_plane(const LevelColumn& column, int32_t value, int64_t words) {
  return column.planes + static_cast<int64_t>(value - 1) * words;
}

}  // namespace
}  // namespace joint_counts_detail

}  // namespace mrmr::detail
