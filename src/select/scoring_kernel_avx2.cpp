// The candidate-scoring loop built for AVX2 with POPCNT. Only the code of
// this file and of the headers included below the target switch is built
// for those instructions; the shared headers above it are built as for any
// CPU, so no copy of their inline functions needs AVX2.
#if defined(MRMR_X86_VECTOR)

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
#pragma clang attribute push(__attribute__((target("avx2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
#endif

#include "estimate/and_popcount_avx2.h"
#include "estimate/and_popcount_scalar.h"
#include "estimate/binary_mutual_information_lanes.h"
#include "estimate/table_log_avx2.h"
#include "select/candidate_scoring_loop.h"
#include "select/family_scoring_loop.h"
#include "select/leveled_scoring_loop.h"

namespace mrmr::detail {

namespace {

// The loops take this as a template argument, so the count is bound at compile time and not
// through a pointer. Because the type is local to this file, so are the loops instantiated with
// it: the linker cannot merge their AVX2 code with another file's copies.
struct Avx2Count {
  static int64_t count(const uint64_t* a, const uint64_t* b, int64_t words) {
    return and_popcount_detail::vector_and_popcount(a, b, words);
  }
};

// The lanes are handed on without a cast, so FloatLanes must be eight floats wide here: 8 x 32
// bits fill one 256-bit register.
struct Avx2TableLog {
  static binary_lanes_detail::FloatLanes lanes(binary_lanes_detail::FloatLanes x) {
    return table_log_detail::table_log8_avx2(x);
  }
};

// Keeps the exact signature of ScoreCandidatesFunction so that its address fits a ScoringKernel.
// The template has to be instantiated inside the target switch, or the loop would not be built for
// AVX2.
ScoredCandidate score_candidates_avx2_table_log(const StepInput& step, int64_t first,
                                                int64_t last) {
  return candidate_scoring_detail::score_candidate_range<Avx2Count, Avx2TableLog>(step, first,
                                                                                  last);
}

// Counts with the same instructions as the table version and differs only in the logarithm, for
// runs whose sample count or choice excludes the table.
ScoredCandidate score_candidates_avx2_platform_log(const StepInput& step, int64_t first,
                                                   int64_t last) {
  return candidate_scoring_detail::score_candidate_range<Avx2Count,
                                                         binary_lanes_detail::PlatformLog>(
      step, first, last);
}

// Goes into the kernel's leveled slot; the driver copies that slot over score when some feature of
// the run has more than two levels.
ScoredCandidate score_leveled_avx2_table_log(const StepInput& step, int64_t first, int64_t last) {
  return leveled_scoring_detail::score_leveled_range<Avx2Count, Avx2TableLog>(step, first, last);
}

ScoredCandidate score_leveled_avx2_platform_log(const StepInput& step, int64_t first, int64_t last) {
  return leveled_scoring_detail::score_leveled_range<Avx2Count, binary_lanes_detail::PlatformLog>(step, first, last);
}

// Takes explicit pairs, not a range of candidates, and leaves its results in out, so there is no
// best candidate to merge.
void family_terms_avx2_table_log(const FamilyFeatures& features, const FamilyPair* pairs,
                                int count, PairTerms* out) {
  family_scoring_detail::family_pair_terms<Avx2Count, Avx2TableLog>(features, pairs, count, out);
}

void family_terms_avx2_platform_log(const FamilyFeatures& features, const FamilyPair* pairs,
                                   int count, PairTerms* out) {
  family_scoring_detail::family_pair_terms<Avx2Count, binary_lanes_detail::PlatformLog>(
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

// Stands after the target switch is popped, so building the table needs no AVX2 instructions; only
// calls through its pointers do.
KernelSet avx2_kernel_set() {
  const ArithmeticKernels& a = *arithmetic_kernels(InstructionSet::avx2);
  // The values follow the field order of ScoringKernel. score and leveled have the same type, so
  // swapping them would still compile and run the wrong loop.
  return {{score_candidates_avx2_table_log, score_leveled_avx2_table_log, a.table_log,
           a.and_popcount, a.popcount,
           family_terms_avx2_table_log, "avx2"},
          {score_candidates_avx2_platform_log, score_leveled_avx2_platform_log,
           platform_log_lanes, a.and_popcount, a.popcount,
           family_terms_avx2_platform_log, "avx2+logf"}};
}

}  // namespace mrmr::detail

#endif
