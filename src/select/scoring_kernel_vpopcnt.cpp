// The candidate-scoring loop built for AVX2 with POPCNT and AVX-512's vector
// population count (VPOPCNTDQ, AVX-512F and VL): sixteen candidates a batch,
// their floats in 512-bit registers; the AND-popcounts of eight candidates
// at a time, their sums added up together; the table logarithm of sixteen
// floats at once. The arithmetic is the AVX2 loop's, operation for
// operation, on twice the lanes. Only the code of this file and of the
// headers included below the target switch is built for those
// instructions; the shared headers above it are built as for any CPU.
#if defined(MRMR_X86_VECTOR)

// Sixteen candidates a batch: their floats fill a 512-bit register.
#define MRMR_SCORING_LANES 16

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "estimate/arithmetic_kernels.h"
#include "estimate/binary_mutual_information.h"
#include "estimate/table_log.h"
#include "select/criteria.h"
#include "select/scored_candidate.h"
#include "select/scoring_dispatch.h"
#include "select/scoring_kernels.h"

#if defined(__clang__)
#pragma clang attribute push(                                                   \
    __attribute__((target("avx2,popcnt,avx512f,avx512vl,avx512vpopcntdq"))), \
    apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt,avx512f,avx512vl,avx512vpopcntdq")
#endif

#include "estimate/and_popcount_scalar.h"
#include "estimate/and_popcount_vpopcnt.h"
#include "estimate/binary_mutual_information_lanes.h"
#include "estimate/table_log_avx512.h"
#include "select/candidate_scoring_loop.h"
#include "select/family_scoring_loop.h"
#include "select/leveled_scoring_loop.h"

namespace mrmr::detail {

namespace {

struct Avx512TableLog {
  static constexpr bool kThirtyTwoRegisters = true;
  static binary_lanes_detail::FloatLanes lanes(binary_lanes_detail::FloatLanes x) {
    return reinterpret_cast<binary_lanes_detail::FloatLanes>(
        table_log_detail::table_log16_avx512(reinterpret_cast<__m512>(x)));
  }
};

struct VectorPopcount {
  static int64_t count(const uint64_t* a, const uint64_t* b, int64_t words) {
    return and_popcount_detail::vpopcnt_and_popcount(a, b, words);
  }
  using EightRows = and_popcount_detail::EightRowCounter;
  using TwoRows = and_popcount_detail::TwoRowCounter;
};

ScoredCandidate score_candidates_vpopcnt_table_log(const StepInput& step, int64_t first,
                                                   int64_t last) {
  return candidate_scoring_detail::score_candidate_range<VectorPopcount, Avx512TableLog>(
      step, first, last);
}

ScoredCandidate score_candidates_vpopcnt_platform_log(const StepInput& step, int64_t first,
                                                      int64_t last) {
  return candidate_scoring_detail::score_candidate_range<VectorPopcount,
                                                         binary_lanes_detail::PlatformLog>(
      step, first, last);
}

ScoredCandidate score_leveled_vpopcnt_table_log(const StepInput& step, int64_t first, int64_t last) {
  return leveled_scoring_detail::score_leveled_range<VectorPopcount, Avx512TableLog>(step, first, last);
}

ScoredCandidate score_leveled_vpopcnt_platform_log(const StepInput& step, int64_t first, int64_t last) {
  return leveled_scoring_detail::score_leveled_range<VectorPopcount, binary_lanes_detail::PlatformLog>(step, first, last);
}

void family_terms_vpopcnt_table_log(const FamilyFeatures& features, const FamilyPair* pairs,
                                int count, PairTerms* out) {
  family_scoring_detail::family_pair_terms<VectorPopcount, Avx512TableLog>(features, pairs, count, out);
}

void family_terms_vpopcnt_platform_log(const FamilyFeatures& features, const FamilyPair* pairs,
                                   int count, PairTerms* out) {
  family_scoring_detail::family_pair_terms<VectorPopcount, binary_lanes_detail::PlatformLog>(
      features, pairs, count, out);
}

}  // namespace

}  // namespace mrmr::detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace mrmr::detail {

KernelSet avx512_kernel_set() {
  const ArithmeticKernels& a = *arithmetic_kernels(InstructionSet::avx512);
  return {{score_candidates_vpopcnt_table_log, score_leveled_vpopcnt_table_log, a.table_log,
           a.and_popcount, a.popcount,
           family_terms_vpopcnt_table_log, "avx2+vpopcnt"},
          {score_candidates_vpopcnt_platform_log, score_leveled_vpopcnt_platform_log,
           platform_log_lanes, a.and_popcount, a.popcount,
           family_terms_vpopcnt_platform_log, "avx2+vpopcnt+logf"}};
}

}  // namespace mrmr::detail

#endif
