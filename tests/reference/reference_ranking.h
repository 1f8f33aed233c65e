// The plain ranking the fast engine must reproduce bit for bit: every value a
// 16-bit number in a feature-major matrix, every estimate the general
// slot-based mutual_information, and each step scored by eight threads, one
// per fixed slice of the features, started and joined anew for every pick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mrmr/criterion.h"

namespace reference {

// The score of a candidate under the criterion, from its relevance, the sum
// of its mutual information with the picks so far and their number.
float criterion_score(mrmr::Criterion criterion, float relevance, float redundancy_sum,
                      float selected_count);

// One worker's share of a selection step: its slice of candidates, scored
// against the feature picked last in its own scratch slot.
struct WorkerTask {
  int64_t start;
  int64_t end;
  int64_t last_selected;
  float* redundancy_sums;
  float* scores;
  const float* relevance;
  float selected_count;
  const int16_t* features;  // feature f of sample s at f x sample_count + s
  const int32_t* candidate_mask;
  int32_t skip;
  int32_t slot;
  int64_t sample_count;
  mrmr::Criterion criterion;
};

// Adds the mutual information with the last pick to the redundancy sum of
// every candidate in the slice and scores it; picked features score 0.
void worker_main(const WorkerTask& task);

// Sets the slice bounds, skip flags and slots of the eight tasks for
// features_to_split features: slices of features_to_split / 8 + 1.
void partition_slices(int64_t features_to_split, WorkerTask* tasks);

struct Pick {
  int64_t feature;
  float score;
};

// Ranks the first `count` features (1 <= count <= feature_count) of the
// feature_count x sample_count matrix of values 0 to 255; the labels are re-coded
// on a copy. The first pick carries its relevance, every later one its score.
// Not threaded, the eight tasks of a step run one after another on the
// calling thread, which gives the same picks and scores.
// The picks in order, each score compared by its bits: the first
// difference, or empty.
std::string first_difference(const std::vector<Pick>& got, const std::vector<Pick>& expected);

// Each label becomes its rank among the distinct values.
void code_labels(std::vector<int16_t>& labels);

std::vector<Pick> rank(const std::vector<int16_t>& features, std::vector<int16_t> labels,
                       int64_t sample_count, int64_t feature_count, mrmr::Criterion criterion,
                       int32_t count, bool threaded = true);

}  // namespace reference
