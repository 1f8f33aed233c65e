// The kernel set for any CPU: its candidate-scoring loops.
#include "estimate/and_popcount_scalar.h"
#include "estimate/arithmetic_kernels.h"
#include "select/candidate_scoring_loop.h"
#include "select/family_scoring_loop.h"
#include "select/leveled_scoring_loop.h"
#include "select/scoring_dispatch.h"

namespace mrmr::detail {

namespace {

// Counts the bits set in both rows without vector code: for words 1101 and 1011 the AND is 1001,
// which adds 2. Being local to this file, it also keeps these loop instantiations apart from those
// of the vector files.
struct PortableCount {
  static int64_t count(const uint64_t* a, const uint64_t* b, int64_t words) {
    return and_popcount_detail::scalar_and_popcount(a, b, words);
  }
};

// Scores the half-open range [first, last): 32 and 48 cover records 32 to 47, one widest batch.
ScoredCandidate score_candidates_portable_table_log(const StepInput& step, int64_t first,
                                                    int64_t last) {
  return candidate_scoring_detail::score_candidate_range<PortableCount,
                                                         binary_lanes_detail::PortableTableLog>(
      step, first, last);
}

// The logarithm is a template argument, so each choice has its own loop and nothing is tested per
// candidate; the run decides once, before its workers start.
ScoredCandidate score_candidates_portable_platform_log(const StepInput& step, int64_t first,
                                                       int64_t last) {
  return candidate_scoring_detail::score_candidate_range<PortableCount,
                                                         binary_lanes_detail::PlatformLog>(
      step, first, last);
}

// Shares its signature with the binary loop, which lets the driver replace score with it and leave
// the step code unchanged.
ScoredCandidate score_leveled_portable_table_log(const StepInput& step, int64_t first, int64_t last) {
  return leveled_scoring_detail::score_leveled_range<PortableCount, binary_lanes_detail::PortableTableLog>(step, first, last);
}

ScoredCandidate score_leveled_portable_platform_log(const StepInput& step, int64_t first, int64_t last) {
  return leveled_scoring_detail::score_leveled_range<PortableCount, binary_lanes_detail::PlatformLog>(step, first, last);
}

// Serves the family criteria, which rank by pair terms and do not go through the score loops.
void family_terms_portable_table_log(const FamilyFeatures& features, const FamilyPair* pairs,
                                int count, PairTerms* out) {
  family_scoring_detail::family_pair_terms<PortableCount, binary_lanes_detail::PortableTableLog>(features, pairs, count, out);
}

void family_terms_portable_platform_log(const FamilyFeatures& features, const FamilyPair* pairs,
                                   int count, PairTerms* out) {
  family_scoring_detail::family_pair_terms<PortableCount, binary_lanes_detail::PlatformLog>(
      features, pairs, count, out);
}

}  // namespace

// Needed in every build, since the dispatch falls back to this set when the x86 vector code is not
// compiled in.
KernelSet portable_kernel_set() {
  const ArithmeticKernels& a = *arithmetic_kernels(InstructionSet::portable);
  // log_lanes must be the logarithm the loops beside it use: the dispatch checks a.table_log
  // against logf and trusts the result for the whole table kernel.
  return {{score_candidates_portable_table_log, score_leveled_portable_table_log, a.table_log,
           a.and_popcount, a.popcount,
           family_terms_portable_table_log, "portable"},
          {score_candidates_portable_platform_log, score_leveled_portable_platform_log,
           platform_log_lanes, a.and_popcount, a.popcount,
           family_terms_portable_platform_log, "portable+logf"}};
}

}  // namespace mrmr::detail
