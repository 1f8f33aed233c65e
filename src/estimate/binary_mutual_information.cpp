#include "estimate/binary_mutual_information.h"

#include <algorithm>
#include <cmath>

#include "estimate/binary_mutual_information_lanes.h"
#include "estimate/log_of_two.h"

namespace mrmr::detail {

namespace {

inline float probability(int64_t count, float nf) {
  return static_cast<float>(static_cast<int32_t>(count)) / nf;
}

}  // namespace

BinaryMarginals binary_marginals(int64_t ones, int64_t n) {
  const float nf = static_cast<float>(static_cast<int32_t>(n));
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
  static_assert(kLanes == kMutualInformationBatch);
  SecondColumns columns;
  for (int i = 0; i < kLanes; ++i) {
    if (i < count) {
      columns.ones[i] = static_cast<int32_t>(second_ones[i]);
      columns.both[i] = static_cast<int32_t>(both[i]);
      columns.zero[i] = second[i].zero;
      columns.one[i] = second[i].one;
    } else {
      clear_lane(columns, i);
    }
  }
  const FloatLanes lanes = binary_mutual_information_lanes<PlatformLog>(
      static_cast<int32_t>(n), static_cast<int32_t>(first_ones), first, columns, log_of_two());
  for (int i = 0; i < count; ++i) out[i] = lanes[i];
}

namespace {

// The cells of class_mutual_information in blocks of this many, on the stack.
constexpr int kClassCellBlock = 8 * kLogLanes;

// Adds the terms p * log((p / px) / py) of cells [first, last) of one
// feature value to sum, in order, leaving out cells of count 0: joint counts class_sizes[a] - class_ones[a] (value 0) or
// class_ones[a] (value 1), the feature's marginal py.
float add_class_cells(float sum, int32_t first, int32_t last, bool value_one, float nf, float py,
                      const int64_t* class_sizes, const int64_t* class_ones,
                      LogLanesFunction log_lanes) {
  alignas(32) float p[kClassCellBlock];
  alignas(32) float q[kClassCellBlock];
  alignas(32) float log_q[kClassCellBlock];
  alignas(32) int32_t joint[kClassCellBlock];
  for (int32_t start = first; start < last; start += kClassCellBlock) {
    const int count = static_cast<int>(std::min<int32_t>(kClassCellBlock, last - start));
    const int padded = (count + kLogLanes - 1) / kLogLanes * kLogLanes;
    for (int i = 0; i < padded; ++i) {
      if (i >= count) {
        joint[i] = 0;
        q[i] = 1.0f;
        continue;
      }
      const auto a = static_cast<std::size_t>(start + i);
      const int64_t cell = value_one ? class_ones[a] : class_sizes[a] - class_ones[a];
      joint[i] = static_cast<int32_t>(cell);
      p[i] = probability(cell, nf);
      // The operations of add_cell; an empty cell takes the logarithm of 1.
      q[i] = joint[i] > 0 ? (p[i] / probability(class_sizes[a], nf)) / py : 1.0f;
    }
    for (int i = 0; i < padded; i += kLogLanes) log_lanes(q + i, log_q + i);
    for (int i = 0; i < count; ++i) {
      if (joint[i] > 0) sum = sum + log_q[i] * p[i];
    }
  }
  return sum;
}

}  // namespace

float class_mutual_information(int64_t n, int32_t class_total, const int64_t* class_sizes,
                               const int64_t* class_ones, int64_t ones,
                               LogLanesFunction log_lanes) {
  const float nf = static_cast<float>(static_cast<int32_t>(n));
  const BinaryMarginals feature = binary_marginals(ones, n);
  if (log_lanes == nullptr) log_lanes = platform_log_lanes;
  // Every class with the feature's value 0, then every class with value 1.
  float sum = add_class_cells(0.0f, 0, class_total, false, nf, feature.zero, class_sizes,
                              class_ones, log_lanes);
  sum = add_class_cells(sum, 0, class_total, true, nf, feature.one, class_sizes, class_ones,
                        log_lanes);
  return sum / log_of_two();
}

}  // namespace mrmr::detail
