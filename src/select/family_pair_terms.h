// The terms of family criteria pairs (criteria.h: I(W;X), I(X,W;Y),
// H(X,W,Y)) for binary features and few classes, many pairs at a time: the
// interface of the batched loops built per instruction set
// (family_scoring_loop.h, scoring_kernel_*.cpp).
//
// The cells and their order are those of three_way_information.h and
// leveled_mutual_information.h for two columns of two levels: the joint
// value x + 2w major, the class minor, for the joint terms; the pick's value
// varying fastest for I(W;X). Every lane performs the estimator's float
// operations in that order, so each pair's terms have the bits of the
// general estimator.
#pragma once

#include <cstdint>

#include "estimate/binary_mutual_information.h"
#include "select/criteria.h"

namespace mrmr::detail {

// Classes the batched loops take: those with an indicator row per class but
// the last (class_counts.h), so a three-way count is one AND-popcount.
inline constexpr int32_t kMostBatchClasses = 64;

// A pick as the batched loops read it.
struct FamilyPick {
  const uint64_t* row;          // W
  const uint64_t* class_rows;   // W AND class a for a = 0 .. C - 2, words_per_row apart
  const int64_t* class_counts;  // n(w = v, a) at v * C + a
  int32_t ones;
  BinaryMarginals marginals;
};

// The candidates' side: the rows and counts of every feature of a binary
// dataset, and what the run shares.
struct FamilyFeatures {
  const uint64_t* words;  // feature x's row at x * words_per_row
  int64_t words_per_row;
  int64_t sample_count;
  int32_t class_total;  // 1 .. kMostBatchClasses
  const int32_t* value_counts;     // samples of value v of feature x at 2x + v
  const float* marginals;          // their probabilities, at 2x + v
  const int64_t* class_counts;     // n(x = v, a) at (2x + v) * C + a
  const float* class_probability;  // p(a), C of them
  float log_two;
  // The terms wanted; those not wanted are left 0.
  bool redundancy;
  bool joint_relevance;
  bool joint_entropy;
};

struct FamilyPair {
  int64_t candidate;
  const FamilyPick* pick;
};

// out[i] = the terms of pairs[i] (pick_relevance left 0), i < count.
using FamilyTermsFunction = void (*)(const FamilyFeatures& features, const FamilyPair* pairs,
                                     int count, PairTerms* out);

}  // namespace mrmr::detail
