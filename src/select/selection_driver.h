// The greedy selection: relevance pass, first pick, then one pick per step,
// each printed as a ranking line.
#pragma once

#include <cstdint>

#include "estimate/mutual_information.h"
#include "select/worker_task.h"

struct SelectionState {
  float* relevance;
  int32_t* candidate_mask;
  float* redundancy_sums;
  float* scores;
};

// Sets the fixed slice bounds, skip flags and slots of the kWorkerCount tasks
// for features_to_split features: slices of features_to_split / kWorkerCount + 1.
void partition_slices(int64_t features_to_split, WorkerTask* tasks);

// Ranks the first count features of the loaded dataset (1 <= count <= M) and
// prints one ranking line per pick. Re-codes labels in place. Returns false,
// having printed nothing, when its working memory cannot be allocated.
bool run_selection(const int16_t* features, int16_t* labels, int32_t count);
