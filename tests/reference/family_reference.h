// The plain ranking by a family criterion: every term from the plain
// estimator over plain values, every candidate scored from its terms with
// every pick at each step, one obvious loop per criterion.
#pragma once

#include <cstdint>
#include <vector>

#include "mrmr/criterion.h"
#include "reference/reference_ranking.h"

namespace reference {

// features[f * n + s]: values 0 .. 15; labels: at most 1600 values, re-coded
// on a copy as rank() does.
std::vector<Pick> rank_family(const std::vector<int16_t>& features, std::vector<int16_t> labels,
                              int64_t n, int64_t m,
                              mrmr::Criterion criterion, int32_t count, float beta);

}  // namespace reference
