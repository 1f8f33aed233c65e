// The greedy selection: relevance pass, first pick, then one pick per step.
#pragma once

#include <cstdint>
#include <ostream>

#include "front/dataset.h"
#include "select/criteria.h"

// Receives every pick as it is made: the feature's index and its score (the
// relevance for the first pick, the criterion for every later one).
using PickSink = void (*)(void* context, int64_t feature, float score);

// Ranks the first count features of the dataset (1 <= count <= M) by the
// criterion with worker_count workers. Re-codes the labels in place. The picks and their
// scores do not depend on the number of workers. Returns false, having made
// no pick, when its working memory cannot be allocated. relevance_out, when
// not null, receives the relevance of all M features before the first pick.
bool rank_features(Dataset& dataset, Criterion criterion, int32_t count, int32_t worker_count,
                   PickSink sink, void* sink_context, float* relevance_out = nullptr);

// rank_features by the program's criterion, every pick printed as a ranking
// line on out (run_selection.cpp).
bool run_selection(Dataset& dataset, int32_t count, int32_t worker_count, std::ostream& out);
