// The AVX2 table logarithm as the Log of the candidate-scoring loop, for the
// scoring files built for AVX2 (include it below their target switch).
#pragma once

#if defined(MRMR_X86_VECTOR)

#include "estimate/binary_mutual_information_lanes.h"
#include "estimate/table_log_avx2.h"

namespace mrmr::detail {

namespace candidate_scoring_detail {
namespace {

struct Avx2TableLog {
  static binary_lanes_detail::FloatLanes lanes(binary_lanes_detail::FloatLanes x) {
    return table_log_detail::table_log8_avx2(x);
  }
};

}  // namespace
}  // namespace candidate_scoring_detail

}  // namespace mrmr::detail

#endif
