// What one worker does: its share of the relevance pass, and its share of the
// candidates in each selection step. Free functions over plain arrays.
#pragma once

#include <cstdint>

#include "estimate/binary_mutual_information.h"
#include "estimate/class_counts.h"
#include "select/scored_candidate.h"
#include "select/criteria.h"

namespace mrmr::detail {

// The rows of the feature matrix: row f starts at words + f x words_per_row.
struct FeatureRows {
  const uint64_t* words;
  int64_t words_per_row;
  int64_t sample_count;
};

inline const uint64_t* feature_row(const FeatureRows& rows, int64_t feature) {
  return rows.words + feature * rows.words_per_row;
}

// Per feature, filled by the relevance pass and read by every step.
struct FeatureSummary {
  float* relevance;
  int64_t* ones;
  BinaryMarginals* marginals;
};

// Relevance, ones and marginals of features [first, last); class_ones is the
// worker's own table of layout.class_total entries.
void summarise_features(const FeatureRows& rows, const ClassLayout& layout, int64_t first,
                        int64_t last, const FeatureSummary& summary, int64_t* class_ones);

// What a step reads and writes of one candidate, kept together in the order
// of the candidate list: a worker's share of the list is one contiguous run
// of these, so no cache line is written by two workers and the reads are
// sequential. Two fit in a cache line.
struct CandidateState {
  int32_t feature;   // row index
  float relevance;
  float redundancy;  // the sum of its mutual information with the first `terms` picks
  int32_t terms;     // picks whose estimate the sum holds, added in pick order
  int64_t ones;
  BinaryMarginals marginals;
};
static_assert(sizeof(CandidateState) == 32);

// A feature picked so far, as the candidates are scored against it. Its row
// need not be one of the step's rows: it is given by its words
// (words_per_row of them, padding bits 0), its ones and its marginals.
struct PickedRow {
  const uint64_t* row;
  int64_t ones;
  BinaryMarginals marginals;
};

// One selection step after pick_count picks. Bringing a candidate up to
// date adds to its redundancy sum the mutual information with each pick
// from picks[terms] to picks[pick_count - 1], in pick order, one float
// addition each: the same float, operation for operation, as adding one
// estimate in every step. The candidate is then scored by the criterion.
// The full sweep keeps every candidate one pick behind, so only the last
// pick's entry need be valid; the lazy steps read older picks too.
struct StepInput {
  FeatureRows rows;
  CandidateState* candidates;
  const PickedRow* picks;
  int32_t pick_count;  // features picked so far, at least 1
  Criterion criterion;
};

// Brings candidates[first..last) up to date and returns the best of them by
// score (ties to the lower row index).
ScoredCandidate score_candidates(const StepInput& step, int64_t first, int64_t last);

// The same for the candidates at the given positions of step.candidates.
ScoredCandidate score_listed(const StepInput& step, const int32_t* positions, int64_t count);

}  // namespace mrmr::detail
