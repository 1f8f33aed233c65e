// The candidate-scoring loop of a selection step, written once and built per
// instruction set by the files that include it (scoring_kernel_*.cpp): the
// AND-popcounts of a batch of candidates against the last pick, the mutual
// information of the batch as lane operations, each candidate's redundancy
// sum, its criterion score and the best of the range. The including file
// gives the AND-popcount (Count::count(a, b, words)) and the logarithm (Log::
// lanes) as types.
//
// Everything here has internal linkage, as in binary_mutual_information_lanes.h.
#pragma once

#include <algorithm>
#include <cstdint>

#include "estimate/binary_mutual_information_lanes.h"
#include "select/criteria.h"
#include "select/scored_candidate.h"
#include "select/scoring_kernels.h"

namespace mrmr::detail {

namespace candidate_scoring_detail {
namespace {

using binary_lanes_detail::kLanes;

template <class Count, class Log>
ScoredCandidate score_candidate_range(const StepInput& step, int64_t first, int64_t last) {
  using namespace binary_lanes_detail;
  ScoredCandidate best;
  const auto n = static_cast<int32_t>(step.rows.sample_count);
  const int64_t words = step.rows.words_per_row;
  const uint64_t* last_row = step.last_row;
  const auto last_ones = static_cast<int32_t>(step.last_ones);
  const BinaryMarginals last_marginals = step.last_marginals;
  const float log_two = step.log_two;
  const float selected_count = step.selected_count;
  for (int64_t j = first; j < last; j += kLanes) {
    const int count = static_cast<int>(std::min<int64_t>(kLanes, last - j));
    CandidateState* batch = step.candidates + j;
    // The rows of the next batch are fetched while this one is scored: the
    // candidates stand in no particular order, so no hardware prefetcher
    // can guess them.
    if (j + 2 * kLanes <= last) {
      for (int i = 0; i < kLanes; ++i) {
        const uint64_t* next = feature_row(step.rows, batch[kLanes + i].feature);
        for (int64_t line = 0; line < std::min<int64_t>(words, 16); line += 8) {
          __builtin_prefetch(next + line);
        }
      }
    }
    SecondColumns columns;
    for (int i = 0; i < kLanes; ++i) {
      if (i < count) {
        const CandidateState& candidate = batch[i];
        columns.ones[i] = static_cast<int32_t>(candidate.ones);
        columns.both[i] = static_cast<int32_t>(
            Count::count(last_row, feature_row(step.rows, candidate.feature), words));
        columns.zero[i] = candidate.marginals.zero;
        columns.one[i] = candidate.marginals.one;
      } else {
        clear_lane(columns, i);
      }
    }
    const FloatLanes mi =
        binary_mutual_information_lanes<Log>(n, last_ones, last_marginals, columns, log_two);
    FloatLanes redundancy = {};
    FloatLanes relevance = {};
    for (int i = 0; i < count; ++i) {
      redundancy[i] = batch[i].redundancy;
      relevance[i] = batch[i].relevance;
    }
    redundancy = redundancy + mi;
    // The criteria of criteria.h, lane by lane.
    const FloatLanes mean = redundancy / selected_count;
    FloatLanes score;
    if (step.criterion == Criterion::mid) {
      score = relevance - mean;
    } else {
      const DoubleLanes denominator = __builtin_convertvector(mean, DoubleLanes) + 0.01;
      score = __builtin_convertvector(__builtin_convertvector(relevance, DoubleLanes) / denominator,
                                      FloatLanes);
    }
    for (int i = 0; i < count; ++i) {
      batch[i].redundancy = redundancy[i];
      offer(best, score[i], batch[i].feature);
    }
  }
  return best;
}

}  // namespace
}  // namespace candidate_scoring_detail

}  // namespace mrmr::detail
