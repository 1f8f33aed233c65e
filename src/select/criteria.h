// The two scoring criteria, relevance against mean redundancy.
#pragma once

#include "mrmr/criterion.h"

namespace mrmr::detail {

// MID: relevance minus mean redundancy, all in single precision.
inline float mid_score(float relevance, float redundancy_sum, float selected_count) {
  const float mean = redundancy_sum / selected_count;
  return relevance - mean;
}

// MIQ: relevance over (mean redundancy + 0.01); the mean in single precision,
// the sum and the quotient in double precision, rounded once at the end.
inline float miq_score(float relevance, float redundancy_sum, float selected_count) {
  const float mean = redundancy_sum / selected_count;
  const double denominator = static_cast<double>(mean) + 0.01;
  return static_cast<float>(static_cast<double>(relevance) / denominator);
}

inline float criterion_score(Criterion criterion, float relevance, float redundancy_sum,
                             float selected_count) {
  return criterion == Criterion::mid ? mid_score(relevance, redundancy_sum, selected_count)
                                     : miq_score(relevance, redundancy_sum, selected_count);
}

}  // namespace mrmr::detail
