// The greedy selection: relevance pass, first pick, then one pick per step.
#pragma once

#include <cstdint>

#include "front/dataset.h"
#include "select/best_candidate.h"
#include "select/criteria.h"

// Receives every pick as it is made: the feature's index and its score (the
// relevance for the first pick, the criterion for every later one).
using PickSink = void (*)(void* context, int64_t feature, float score);

// How the steps after the first pick find the best candidate; both give the
// same picks and scores, bit for bit.
enum class Strategy {
  full,  // every candidate is scored against every pick
  lazy,  // only the candidates whose score bound can still win (lazy_steps.h),
         // until that costs nearly what the full sweep does; then the full sweep
  lazy_only,  // the lazy steps to the last pick, for tests and measurements
};

// Ranks the first count features of the dataset (1 <= count <= M) by the
// criterion with worker_count workers. Re-codes the labels in place. The picks and their
// scores do not depend on the number of workers or the strategy. Returns
// false, having made no pick, when its working memory cannot be allocated.
// relevance_out, when not null, receives the relevance of all M features
// before the first pick; pair_estimates, when not null, is raised by the
// number of pair estimates made.
bool rank_features(Dataset& dataset, Criterion criterion, int32_t count, int32_t worker_count,
                   PickSink sink, void* sink_context, float* relevance_out = nullptr,
                   Strategy strategy = Strategy::full, int64_t* pair_estimates = nullptr);

// The other processes of a run in which each process holds one contiguous
// block of the features. Every call is collective: each process makes the
// same calls in the same order.
struct SelectionPeers {
  void* context;
  // Whether `ok` holds on every process.
  bool (*all_ok)(void* context, bool ok);
  // The best of every process's best (feature numbers of the whole dataset;
  // index -1 where a process has no candidate), by the rule of offer.
  ScoredCandidate (*best)(void* context, ScoredCandidate local);
  // The row of `feature` on every process: its owner passes the row as
  // `local_row`, the others null. Valid until the next call.
  const uint64_t* (*row)(void* context, int64_t feature, const uint64_t* local_row);
};

// rank_features for one process of such a run: the dataset's rows are the
// features first_feature .. first_feature + dataset.feature_count - 1 of
// feature_total (the block may be empty), and the picks, given to the sink
// on every process, are numbered in the whole dataset. With peers null the
// block is the whole dataset. relevance_out receives the block's relevance.
// The steps are those of the full sweep.
bool rank_feature_block(Dataset& dataset, int64_t first_feature, int64_t feature_total,
                        Criterion criterion, int32_t count, int32_t worker_count,
                        const SelectionPeers* peers, PickSink sink, void* sink_context,
                        float* relevance_out = nullptr);
