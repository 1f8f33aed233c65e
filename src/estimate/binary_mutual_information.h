// Mutual information in bits from counts alone, for a binary second variable:
// the estimator of the engine.
//
// Every function performs the single-precision operations of the plain
// estimate over a joint table of counts (sum over the cells of
// p * log(p / px / py), divided by log 2) in the same cell order, so it
// returns the same bits as that estimate for the same columns.
#pragma once

#include <cstdint>

#include "estimate/table_log.h"

namespace mrmr::detail {

// The two marginal probabilities of a binary variable with `ones` ones among n.
struct BinaryMarginals {
  float zero;
  float one;
};

BinaryMarginals binary_marginals(int64_t ones, int64_t n);

// Between a binary first column and a binary second column of n samples, given
// the ones of each (first_ones, second_ones) and the ones they share (both).
float binary_mutual_information(int64_t n, int64_t first_ones, int64_t second_ones,
                                int64_t both);

// The same with the first column's marginals and the second column's
// marginals already computed (as binary_marginals gives them).
float binary_mutual_information(int64_t n, int64_t first_ones, int64_t second_ones,
                                int64_t both, BinaryMarginals first, BinaryMarginals second);

// binary_mutual_information for `count` (at most kMutualInformationBatch)
// second columns at once against one first column: out[i] is the value for
// second_ones[i], second[i] and both[i]. The same bits as one at a time; the
// batch only lets the divisions of several pairs run side by side.
inline constexpr int kMutualInformationBatch = 8;
void binary_mutual_information_batch(int64_t n, int64_t first_ones, BinaryMarginals first,
                                     const int64_t* second_ones, const BinaryMarginals* second,
                                     const int64_t* both, int count, float* out);

// Between class labels 0..class_total-1 (first variable) and a binary feature
// (second variable): class_sizes[a] samples carry label a, class_ones[a] of
// them have the value 1, and ones is the sum of class_ones. The logarithms
// are the platform's logf, or log_lanes (kLogLanes at a time) when given:
// a logarithm with the same bits (log_lanes_agree), which lets the cells'
// divisions and logarithms run side by side; the sum stays in cell order.
float class_mutual_information(int64_t n, int32_t class_total, const int64_t* class_sizes,
                               const int64_t* class_ones, int64_t ones,
                               LogLanesFunction log_lanes = nullptr);

}  // namespace mrmr::detail
