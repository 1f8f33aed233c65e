// The one place that chooses the candidate-scoring loop: once per run, when
// the worker pool starts, by the CPU and by whether the table logarithm
// gives the process's logf bit for bit at the run's sample count.
#pragma once

#include <cstdint>

#include "estimate/and_popcount.h"
#include "estimate/table_log.h"
#include "select/family_pair_terms.h"
#include "select/scoring_kernels.h"

namespace mrmr::detail {

struct ScoringKernel {
  ScoreCandidatesFunction score;
  // The loop of the same choice for a dataset with features of more than
  // two levels (select/leveled_scoring_loop.h).
  ScoreCandidatesFunction leveled;
  // The logarithm of the same choice, for the relevance pass.
  LogLanesFunction log_lanes;
  // The AND-popcount of the same choice, for the estimates of features of
  // more than two levels (select/leveled_scoring.h).
  AndPopcountFunction and_popcount;
  // The batched pair terms of the family criteria of the same choice, for
  // binary datasets of at most kMostBatchClasses classes
  // (select/family_scoring_loop.h).
  FamilyTermsFunction family_terms;
  // "avx2+vpopcnt" (AVX-512's vector population count too), "avx2" or
  // "portable", with "+logf" when the platform's logf is used
  const char* name;
};

// What the choice may use: everything this CPU and the check allow, or a
// loop forced (for tests and benchmarks).
enum class ScoringChoice {
  automatic,
  portable,           // the portable loop, with the table logarithm if it agrees
  platform_log,       // the fastest loop for this CPU, with the platform's logf
  portable_platform_log,
  // Where the CPU has AVX2: its loop without the vector population count,
  // with the table logarithm if it agrees, and with the platform's logf.
  avx2,
  avx2_platform_log,
};

ScoringKernel choose_scoring_kernel(int64_t sample_count, ScoringChoice choice);

// The choice every run makes (automatic unless a test sets it); not for use
// while a run is going on.
ScoringChoice scoring_choice();
void set_scoring_choice(ScoringChoice choice);

// The loops themselves (scoring_kernel_*.cpp). The AVX2 ones exist only in
// builds with the x86 vector code and run only on CPUs with AVX2 and POPCNT;
// the vpopcnt ones only where cpu_has_vector_popcount() (and_popcount.h).
ScoredCandidate score_candidates_portable_table_log(const StepInput&, int64_t, int64_t);
ScoredCandidate score_candidates_portable_platform_log(const StepInput&, int64_t, int64_t);
ScoredCandidate score_candidates_avx2_table_log(const StepInput&, int64_t, int64_t);
ScoredCandidate score_candidates_avx2_platform_log(const StepInput&, int64_t, int64_t);
ScoredCandidate score_candidates_vpopcnt_table_log(const StepInput&, int64_t, int64_t);
ScoredCandidate score_candidates_vpopcnt_platform_log(const StepInput&, int64_t, int64_t);
ScoredCandidate score_leveled_portable_table_log(const StepInput&, int64_t, int64_t);
ScoredCandidate score_leveled_portable_platform_log(const StepInput&, int64_t, int64_t);
ScoredCandidate score_leveled_avx2_table_log(const StepInput&, int64_t, int64_t);
ScoredCandidate score_leveled_avx2_platform_log(const StepInput&, int64_t, int64_t);
ScoredCandidate score_leveled_vpopcnt_table_log(const StepInput&, int64_t, int64_t);
ScoredCandidate score_leveled_vpopcnt_platform_log(const StepInput&, int64_t, int64_t);
void family_terms_portable_table_log(const FamilyFeatures&, const FamilyPair*, int, PairTerms*);
void family_terms_portable_platform_log(const FamilyFeatures&, const FamilyPair*, int, PairTerms*);
void family_terms_avx2_table_log(const FamilyFeatures&, const FamilyPair*, int, PairTerms*);
void family_terms_avx2_platform_log(const FamilyFeatures&, const FamilyPair*, int, PairTerms*);
void family_terms_vpopcnt_table_log(const FamilyFeatures&, const FamilyPair*, int, PairTerms*);
void family_terms_vpopcnt_platform_log(const FamilyFeatures&, const FamilyPair*, int, PairTerms*);

}  // namespace mrmr::detail
