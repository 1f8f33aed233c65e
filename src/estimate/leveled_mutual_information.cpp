#include "estimate/leveled_mutual_information.h"

#include "estimate/cell_terms.h"

namespace mrmr::detail {

namespace {

const uint64_t* plane(const LevelEstimator& estimator, const LevelColumn& column, int32_t value) {
  return column.planes + static_cast<int64_t>(value - 1) * estimator.words;
}

}  // namespace

void count_levels(const LevelEstimator& estimator, const uint64_t* planes, int32_t levels,
                  int32_t* counts, float* marginals) {
  const int64_t n = estimator.sample_count;
  int64_t rest = n;
  for (int32_t v = 1; v < levels; ++v) {
    const uint64_t* row = planes + static_cast<int64_t>(v - 1) * estimator.words;
    counts[v] = static_cast<int32_t>(estimator.and_popcount(row, row, estimator.words));
    rest -= counts[v];
  }
  counts[0] = static_cast<int32_t>(rest);
  const float nf = sample_total(n);
  for (int32_t v = 0; v < levels; ++v) marginals[v] = probability(counts[v], nf);
}

void count_joint_cells(const LevelEstimator& estimator, const LevelColumn& first,
                       const LevelColumn& second, int32_t* joint) {
  const int32_t l1 = first.levels;
  const int32_t l2 = second.levels;
  // Value 0 of the first column: what the other values leave of each value
  // of the second; value 0 of the second column: what the other values of
  // the second leave of each value of the first.
  for (int32_t x = 0; x < l1; ++x) joint[x] = first.counts[x];
  for (int32_t y = 1; y < l2; ++y) {
    int32_t* column = joint + static_cast<int64_t>(y) * l1;
    const uint64_t* second_plane = plane(estimator, second, y);
    int32_t rest = second.counts[y];
    for (int32_t x = 1; x < l1; ++x) {
      const auto both =
          static_cast<int32_t>(estimator.and_popcount(plane(estimator, first, x), second_plane,
                                                      estimator.words));
      column[x] = both;
      joint[x] -= both;
      rest -= both;
    }
    column[0] = rest;
    joint[0] -= rest;
  }
}

float leveled_mutual_information(const LevelEstimator& estimator, const LevelColumn& first,
                                 const LevelColumn& second, int32_t* joint) {
  count_joint_cells(estimator, first, second, joint);
  return joint_mutual_information(estimator, first, second, joint);
}

float joint_mutual_information(const LevelEstimator& estimator, const LevelColumn& first,
                               const LevelColumn& second, const int32_t* joint) {
  CellTerms terms(estimator.sample_count, estimator.log_lanes);
  const int32_t l1 = first.levels;
  for (int32_t y = 0; y < second.levels; ++y) {
    const float py = second.marginals[y];
    const int32_t* column = joint + static_cast<int64_t>(y) * l1;
    for (int32_t x = 0; x < l1; ++x) terms.add(column[x], first.marginals[x], py);
  }
  return terms.sum() / estimator.log_two;
}

float leveled_class_mutual_information(const LevelEstimator& estimator, const ClassLayout& layout,
                                       const LevelColumn& column, int64_t* class_ones) {
  const int32_t k = layout.class_total;
  const int64_t* sizes = layout.class_sizes.data();
  const float nf = sample_total(estimator.sample_count);
  // The samples of each class with a value above 0, then those of value 0.
  int64_t* above_zero = class_ones + k;
  for (int32_t a = 0; a < k; ++a) above_zero[a] = 0;
  for (int32_t v = 1; v < column.levels; ++v) {
    count_class_ones(layout, plane(estimator, column, v), column.counts[v], class_ones);
    for (int32_t a = 0; a < k; ++a) above_zero[a] += class_ones[a];
  }
  CellTerms terms(estimator.sample_count, estimator.log_lanes);
  for (int32_t a = 0; a < k; ++a) {
    terms.add(sizes[a] - above_zero[a], probability(sizes[a], nf), column.marginals[0]);
  }
  // Every other value: its class counts again, one value at a time, which
  // costs a second pass over the planes and no table of L x k counts.
  for (int32_t v = 1; v < column.levels; ++v) {
    count_class_ones(layout, plane(estimator, column, v), column.counts[v], class_ones);
    for (int32_t a = 0; a < k; ++a) {
      terms.add(class_ones[a], probability(sizes[a], nf), column.marginals[v]);
    }
  }
  return terms.sum() / estimator.log_two;
}

}  // namespace mrmr::detail
