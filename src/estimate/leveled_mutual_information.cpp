/*
 * Estimates mutual information from bit planes by counting joint cells with AND-popcounts and
 * feeding them to CellTerms. A column's counts and marginals must be filled before it is used in
 * an estimate, which count_levels does from its planes. Two columns go through a full joint table,
 * while classes against a column need only per-class counts for one value at a time. Both routes
 * add their cells in a fixed order, since float rounding makes the result depend on it.
 */
#include "estimate/leveled_mutual_information.h"

#include "estimate/cell_terms.h"
#include "estimate/joint_counts.h"

namespace mrmr::detail {

void count_levels(const LevelEstimator& estimator, const uint64_t* planes, int32_t levels,
                  int32_t* counts, float* marginals) {
  const int64_t n = estimator.sample_count;
  int64_t rest = n;
  for (int32_t v = 1; v < levels; ++v) {
    const uint64_t* row = planes + static_cast<int64_t>(v - 1) * estimator.words;
    // ANDing a plane with itself leaves it unchanged, so the pair kernel serves as a plain
    // popcount.
    counts[v] = static_cast<int32_t>(estimator.and_popcount(row, row, estimator.words));
    rest -= counts[v];
  }
  // Value 0 has no plane and gets the remainder: 100 samples with 30 and 20 in two planes leave
  // 50. With one level, it gets all n.
  counts[0] = static_cast<int32_t>(rest);
  const float nf = sample_total(n);
  for (int32_t v = 0; v < levels; ++v) marginals[v] = probability(counts[v], nf);
}

float leveled_mutual_information(const LevelEstimator& estimator, const LevelColumn& first,
                                 const LevelColumn& second, int32_t* joint) {
  using joint_counts_detail::value_plane;
  const int64_t words = estimator.words;
  const auto both = [&](int32_t x, int32_t y) {
    return static_cast<int32_t>(estimator.and_popcount(value_plane(first, x, words),
                                                       value_plane(second, y, words), words));
  };
  // Stride 1 packs the cells without gaps, the layout joint_mutual_information indexes.
  joint_counts_detail::count_joint_cells(both, first, second, joint, 1);
  return joint_mutual_information(estimator, first, second, joint);
}

float joint_mutual_information(const LevelEstimator& estimator, const LevelColumn& first,
                               const LevelColumn& second, const int32_t* joint) {
  CellTerms terms(estimator.sample_count, estimator.log_lanes);
  const int32_t l1 = first.levels;
  // The second column's value is the outer loop, so cells are added in the order they lie in
  // memory. Empty cells are dropped by add, which also keeps a marginal of 0 from being divided
  // by.
  for (int32_t y = 0; y < second.levels; ++y) {
    const float py = second.marginals[y];
    const int32_t* column = joint + static_cast<int64_t>(y) * l1;
    for (int32_t x = 0; x < l1; ++x) terms.add(column[x], first.marginals[x], py);
  }
  // The sum is in natural logarithms; dividing by the logarithm of 2 turns it into bits.
  return terms.sum() / estimator.log_two;
}

float leveled_class_mutual_information(const LevelEstimator& estimator, const ClassLayout& layout,
                                       const LevelColumn& column, int64_t* class_ones) {
  const int32_t k = layout.class_total;
  const int64_t* sizes = layout.class_sizes.data();
  const float nf = sample_total(estimator.sample_count);
  // The samples of each class with a value above 0, then those of value 0.
  int64_t* above_zero = class_ones + k;
  // class_ones is used in two halves: the first k entries are overwritten for each value, the
  // second k accumulate across values.
  for (int32_t a = 0; a < k; ++a) above_zero[a] = 0;
  for (int32_t v = 1; v < column.levels; ++v) {
    count_class_ones(estimator.and_popcount, layout,
                     joint_counts_detail::value_plane(column, v, estimator.words), column.counts[v],
                     class_ones);
    for (int32_t a = 0; a < k; ++a) above_zero[a] += class_ones[a];
  }
  CellTerms terms(estimator.sample_count, estimator.log_lanes);
  // The cells of value 0 come first in the order but are known only after all other planes are
  // counted, hence the earlier pass. A class of 10 samples with 3 at value 1 and 2 at value 2 has
  // 10 - 5 = 5 here.
  for (int32_t a = 0; a < k; ++a) {
    terms.add(sizes[a] - above_zero[a], probability(sizes[a], nf), column.marginals[0]);
  }
  // Every other value: its class counts again, one value at a time, which
  // costs a second pass over the planes and no table of L x k counts.
  for (int32_t v = 1; v < column.levels; ++v) {
    count_class_ones(estimator.and_popcount, layout,
                     joint_counts_detail::value_plane(column, v, estimator.words), column.counts[v],
                     class_ones);
    // The class is the first variable and so varies fastest, with the column's value fixed for the
    // whole loop.
    for (int32_t a = 0; a < k; ++a) {
      terms.add(class_ones[a], probability(sizes[a], nf), column.marginals[v]);
    }
  }
  return terms.sum() / estimator.log_two;
}

}  // namespace mrmr::detail
