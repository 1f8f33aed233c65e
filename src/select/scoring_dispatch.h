// The kernel sets of the selection engine, one per instruction set: each
// set's scoring loops over its arithmetic (estimate/arithmetic_kernels.h),
// with its table logarithm and with the platform's logf. A run takes the one
// its request chooses (kernel_choice.h), once, before its workers start.
#pragma once

#include <cstdint>

#include "estimate/and_popcount.h"
#include "estimate/table_log.h"
#include "select/family_pair_terms.h"
#include "select/kernel_choice.h"
#include "select/scoring_kernels.h"

namespace mrmr::detail {

// What a run scores with: one set's loops and arithmetic, one logarithm.
struct ScoringKernel {
  ScoreCandidatesFunction score;
  // The loop for a dataset with features of more than two levels
  // (select/leveled_scoring_loop.h).
  ScoreCandidatesFunction leveled;
  // The logarithm of the loops, for the estimates outside them.
  LogLanesFunction log_lanes;
  // The AND-popcount and popcount of the set, for the relevance pass and the
  // estimates of features of more than two levels (select/leveled_scoring.h).
  AndPopcountFunction and_popcount;
  PopcountFunction popcount;
  // The batched pair terms of the family criteria, for binary datasets of
  // at most kMostBatchClasses classes (select/family_scoring_loop.h).
  FamilyTermsFunction family_terms;
  // "avx2+vpopcnt" (AVX-512's vector population count), "avx2" or
  // "portable", with "+logf" when the platform's logf is used
  const char* name;
};

// One instruction set's kernels.
struct KernelSet {
  ScoringKernel table_log;     // with the set's table logarithm
  ScoringKernel platform_log;  // with the platform's logf
};

// Each set (scoring_kernel_*.cpp), for a set that cpu_runs; the AVX2 and
// AVX-512 ones exist only in builds with the x86 vector code.
KernelSet portable_kernel_set();
KernelSet avx2_kernel_set();
KernelSet avx512_kernel_set();

// The kernel of the chosen set for a run of sample_count samples: its table
// logarithm where the choice allows it and it gives this process's logf bit
// for bit at that sample count. The check allocates (std::bad_alloc).
ScoringKernel choose_scoring_kernel(int64_t sample_count, const KernelChoice& choice);

}  // namespace mrmr::detail
