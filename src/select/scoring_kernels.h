// What one worker does: its share of the relevance pass, and its share of the
// candidates in each selection step. Free functions over plain arrays.
#pragma once

#include <cstdint>

#include "estimate/binary_mutual_information.h"
#include "estimate/class_counts.h"
#include "select/scored_candidate.h"
#include "select/criteria.h"

namespace mrmr::detail {

struct LeveledRows;
struct LevelColumn;

// The rows of the feature matrix: row f starts at words + f x words_per_row.
// In a dataset with features of more than two levels the rows are bit
// planes, and `levels` says which belong to which feature
// (select/leveled_scoring.h); null for a binary dataset.
struct FeatureRows {
  const uint64_t* words;
  int64_t words_per_row;
  int64_t sample_count;
  const LeveledRows* levels = nullptr;
};

// The row of a feature of a binary dataset.
inline const uint64_t* feature_row(const FeatureRows& rows, int64_t feature) {
  return rows.words + feature * rows.words_per_row;
}

// Per feature, filled by the relevance pass and read by every step.
struct FeatureSummary {
  float* relevance;
  int64_t* ones;
  BinaryMarginals* marginals;
};

struct ScoringKernel;

// Relevance, ones and marginals of features [first, last) by the run's
// kernel (its popcounts and logarithm); class_ones is the worker's own table
// of layout.class_total entries.
void summarise_features(const FeatureRows& rows, const ClassLayout& layout, int64_t first,
                        int64_t last, const FeatureSummary& summary, int64_t* class_ones,
                        const ScoringKernel& kernel);

// What a step reads and writes of one candidate, kept together in the order
// of the candidate list: a worker's share of the list is one contiguous run
// of these, so no cache line is written by two workers and the reads are
// sequential. Two fit in a cache line.
struct CandidateState {
  int32_t feature;   // row index
  float relevance;
  float redundancy;  // the sum of its mutual information with the first `terms` picks
  int32_t terms;     // picks whose estimate the sum holds (kept by the lazy steps)
  int64_t ones;
  BinaryMarginals marginals;
};
static_assert(sizeof(CandidateState) == 32);

// Candidates a batch of the widest scoring loop holds; every loop's batch
// divides it, so a range that starts at a multiple of it starts a batch.
inline constexpr int64_t kWidestBatch = 16;

// One selection step over candidates[first..last): adds the mutual
// information with the last pick to each candidate's redundancy sum, scores
// it by the program's criterion and returns the best of them (by row index).
// The last pick's row need not be one of `rows`: it is given by its words
// (words_per_row of them, padding bits 0), its ones and its marginals.
struct StepInput;
using ScoreCandidatesFunction = ScoredCandidate (*)(const StepInput& step, int64_t first,
                                                    int64_t last);

struct StepInput {
  FeatureRows rows;
  CandidateState* candidates;
  const uint64_t* last_row;
  int64_t last_ones;
  BinaryMarginals last_marginals;
  float selected_count;  // features picked so far
  Criterion criterion;
  // The scoring loop of the run's kernel (choose_scoring_kernel), and
  // the logarithm of 2 that the estimator divides by (log_of_two).
  ScoreCandidatesFunction kernel;
  float log_two;
  // Of a dataset with features of more than two levels, the last pick's
  // column when it is not among the rows (held by another process); null:
  // the feature whose first plane is last_row.
  const LevelColumn* last_column = nullptr;
};

// Scores candidates[first..last) of the step with its kernel. Any range of
// the list may be given, in any order of calls; each candidate's redundancy
// sum grows by its mutual information with the last pick once per call.
inline ScoredCandidate score_candidates(const StepInput& step, int64_t first, int64_t last) {
  return step.kernel(step, first, last);
}

}  // namespace mrmr::detail
