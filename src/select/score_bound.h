// Upper bounds on a candidate's score from what is known of it before it is
// brought up to date: its relevance and a redundancy sum that misses the
// terms of the latest picks. The lazy steps score only the candidates whose
// bound can still beat the best score found, so every bound here is proven
// under the estimator's float arithmetic (score_bound.cpp), not only under
// exact arithmetic, and rounded upwards.
#pragma once

#include <cstdint>

#include "select/criteria.h"

namespace mrmr::detail {

// No pair estimate of two binary features (binary_mutual_information) is
// below -kMostNegativeEstimate, for any sample count from 1 to 2^31 - 1.
// The proof is beside the definition.
extern const float kMostNegativeEstimate;

// The same for estimates whose sums have at most `terms` cells in use
// (leveled_mutual_information: at most L1 x L2, and at most N), for any
// sample count from 1 to 2^31 - 1; for terms = 4 it is the binary bound
// that kMostNegativeEstimate rounds up. Plus infinity when no finite bound is proven
// (terms above 2^22).
float most_negative_estimate(int64_t terms);

// A float no greater than any sum that starts at `sum` and has `missing`
// further terms added one at a time in single precision (each addition
// rounded to nearest), when every term is at least -term_floor
// (term_floor >= 0). Minus infinity when no finite bound is proven.
float lowest_sum(float sum, int64_t missing, float term_floor);

// A float no less than criterion_score(criterion, relevance, s,
// selected_count) for every float redundancy sum s >= sum_floor
// (selected_count >= 1). Plus infinity when no finite bound is proven.
float score_bound(Criterion criterion, float relevance, float sum_floor, float selected_count);

}  // namespace mrmr::detail
