// One worker's share of a selection step: its slice of candidates, scored
// against the feature picked last.
#pragma once

#include <cstdint>

struct WorkerTask {
  int64_t start;
  int64_t end;
  int64_t last_selected;
  float* redundancy_sums;
  float* scores;
  const float* relevance;
  float selected_count;
  const int16_t* features;
  const int32_t* candidate_mask;
  int32_t skip;
  int32_t slot;
};

// Adds the mutual information with the last pick to the redundancy sum of
// every candidate in the slice and scores it; picked features score 0.
void worker_main(const WorkerTask& task);
