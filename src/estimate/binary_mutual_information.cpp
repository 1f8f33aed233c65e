#include "estimate/binary_mutual_information.h"

#include <cmath>

#include "estimate/binary_mutual_information_lanes.h"
#include "estimate/log_of_two.h"

namespace mrmr::detail {

namespace {

inline float probability(int64_t count, float nf) {
  return static_cast<float>(static_cast<int32_t>(count)) / nf;
}

// One joint cell's term p * log(p / px / py); cells of count 0 add nothing.
inline float add_cell(float sum, int64_t joint, float nf, float px, float py) {
  if (joint <= 0) return sum;
  const float p = probability(joint, nf);
  return sum + ::logf((p / px) / py) * p;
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

float class_mutual_information(int64_t n, int32_t class_total, const int64_t* class_sizes,
                               const int64_t* class_ones, int64_t ones) {
  const float nf = static_cast<float>(static_cast<int32_t>(n));
  const BinaryMarginals feature = binary_marginals(ones, n);
  float sum = 0.0f;
  for (int32_t a = 0; a < class_total; ++a) {
    sum = add_cell(sum, class_sizes[a] - class_ones[a], nf, probability(class_sizes[a], nf),
                   feature.zero);
  }
  for (int32_t a = 0; a < class_total; ++a) {
    sum = add_cell(sum, class_ones[a], nf, probability(class_sizes[a], nf), feature.one);
  }
  return sum / log_of_two();
}

}  // namespace mrmr::detail
