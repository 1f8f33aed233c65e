/*
 * Computes mutual information from counts by two routes. Binary pairs go through the fixed-width
 * lanes, a single pair being a batch of one; class labels against a binary feature go cell by cell
 * through CellTerms. Both routes work in natural logarithms and divide by the logarithm of 2 at
 * the end to give bits.
 */
#include "estimate/binary_mutual_information.h"

#include <algorithm>
#include <cmath>

#include "estimate/binary_mutual_information_lanes.h"
#include "estimate/cell_terms.h"
#include "estimate/log_of_two.h"

namespace mrmr::detail {

BinaryMarginals binary_marginals(int64_t ones, int64_t n) {
  const float nf = sample_total(n);
  return {probability(n - ones, nf), probability(ones, nf)};
}

float binary_mutual_information(int64_t n, int64_t first_ones, int64_t second_ones,
                                int64_t both, BinaryMarginals first, BinaryMarginals second) {
  float value = 0.0f;
  binary_mutual_information_batch(n, first_ones, first, &second_ones, &second, &both, 1, &value);
  return value;
}

float binary_mutual_information(int64_t n, int64_t first_ones, int64_t second_ones,
                                int64_t both) {
  return binary_mutual_information(n, first_ones, second_ones, both,
                                   binary_marginals(first_ones, n),
                                   binary_marginals(second_ones, n));
}

void binary_mutual_information_batch(int64_t n, int64_t first_ones, BinaryMarginals first,
                                     const int64_t* second_ones, const BinaryMarginals* second,
                                     const int64_t* both, int count, float* out) {
  using namespace binary_lanes_detail;
  // The lane width can be set by a macro, so a mismatch with the batch size that callers rely on
  // stops the build.
  static_assert(kLanes == kMutualInformationBatch);
  SecondColumns columns;
  for (int i = 0; i < kLanes; ++i) {
    if (i < count) {
      // Counts are narrowed to 32 bits here, as n is below, so the sample total must fit in an
      // int32_t.
      columns.ones[i] = static_cast<int32_t>(second_ones[i]);
      columns.both[i] = static_cast<int32_t>(both[i]);
      columns.zero[i] = second[i].zero;
      columns.one[i] = second[i].one;
    } else {
      // The arithmetic reads every lane, so those past count must be filled too.
      clear_lane(columns, i);
    }
  }
  // For n = 8 with 4 ones in each column, all shared, the cells are 4, 0, 0, 4. Each filled cell
  // has p = 0.5 and ratio 0.5 / 0.5 / 0.5 = 2, so the sum is log 2 and the result 1 bit.
  const FloatLanes lanes = binary_mutual_information_lanes<PlatformLog>(
      static_cast<int32_t>(n), static_cast<int32_t>(first_ones), first, columns, log_of_two());
  for (int i = 0; i < count; ++i) out[i] = lanes[i];
}

namespace {

// Adds the cells of every class with one feature value to terms, in class
// order: joint counts class_sizes[a] - class_ones[a] (value 0) or
// class_ones[a] (value 1), the feature's marginal py.
void add_class_cells(CellTerms& terms, int32_t class_total, bool value_one, float nf, float py,
                     const int64_t* class_sizes, const int64_t* class_ones) {
  for (int32_t a = 0; a < class_total; ++a) {
    // A class of 5 samples with 2 ones puts 3 in its value 0 cell and 2 in its value 1 cell.
    const int64_t cell = value_one ? class_ones[a] : class_sizes[a] - class_ones[a];
    terms.add(cell, probability(class_sizes[a], nf), py);
  }
}

}  // namespace

float class_mutual_information(int64_t n, int32_t class_total, const int64_t* class_sizes,
                               const int64_t* class_ones, int64_t ones,
                               LogLanesFunction log_lanes) {
  const float nf = sample_total(n);
  const BinaryMarginals feature = binary_marginals(ones, n);
  CellTerms terms(n, log_lanes == nullptr ? platform_log_lanes : log_lanes);
  // Every class with the feature's value 0, then every class with value 1.
  add_class_cells(terms, class_total, false, nf, feature.zero, class_sizes, class_ones);
  // Float addition rounds at each step, so merging the two passes into one loop over classes could
  // change the last bits.
  add_class_cells(terms, class_total, true, nf, feature.one, class_sizes, class_ones);
  return terms.sum() / log_of_two();
}

}  // namespace mrmr::detail
