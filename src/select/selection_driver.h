// The greedy selection over a dataset's bit rows: the relevance pass, the
// first pick, then one pick per step, each step's candidates scored by the
// workers of a pool.
#pragma once

#include <cstdint>

#include "base/function_ref.h"
#include "estimate/dataset.h"
#include "mrmr/criterion.h"
#include "select/kernel_choice.h"
#include "select/scored_candidate.h"

namespace mrmr::detail {

// Receives every pick as it is made: the feature's index and its score (the
// relevance for the first pick, the criterion for every later one). Returns
// false to stop the ranking (its output is lost): no further pick is made.
using PickSink = FunctionRef<bool(int64_t feature, float score)>;

// How the steps after the first pick find the best candidate; all give the
// same picks and scores, bit for bit.
enum class Strategy {
  full,  // every candidate is scored against every pick
  lazy,  // only the candidates whose score bound can still win (lazy_steps.h),
         // handing over to the full sweep early where that costs less
  lazy_only,  // the lazy steps to the last pick, for tests and measurements
};

// How a ranking ended.
enum class RankEnd {
  complete,       // every pick asked for went to the sink
  out_of_memory,  // the working memory could not be had; no pick was made
  stopped,        // the sink asked to stop
};

// The other processes of a run in which each process holds one contiguous
// block of the features. Every call is collective: each process makes the
// same calls in the same order.
class SelectionPeers {
 public:
  // Whether `ok` holds on every process.
  virtual bool all_ok(bool ok) = 0;
  // The best of every process's best (feature numbers of the whole dataset;
  // index -1 where a process has no candidate), by the rule of offer; and
  // `stop` becomes true on every process when it is true on any.
  virtual ScoredCandidate best(ScoredCandidate local, bool& stop) = 0;
  // The row of `feature` on every process: its owner passes the row as
  // `local_row`, the others null. Valid until the next call.
  virtual const uint64_t* row(int64_t feature, const uint64_t* local_row) = 0;
  // The largest of every process's `value`.
  virtual int64_t most(int64_t value) = 0;
  // Sets aside room for the planes() of a feature of up to `planes` planes;
  // false when it cannot be had. Not collective.
  virtual bool reserve_planes(int64_t planes) = 0;
  // The bit planes of `feature` (feature_levels.h: max(1, levels - 1) rows)
  // on every process: its owner passes them as `local_planes` with their
  // level count in `levels`, the others null; `levels` is then the
  // feature's level count on every process. Valid until the next call.
  virtual const uint64_t* planes(int64_t feature, const uint64_t* local_planes,
                                 int32_t& levels) = 0;

 protected:
  ~SelectionPeers() = default;
};

// Whether the steps of a single process run in chains, the workers passing
// each pick among themselves (step_chain.h): automatic where idle workers
// spin (no more workers than hardware threads), or always, or never. The
// picks are the same.
enum class StepChaining { automatic, always, never };

struct SelectionRequest {
  Criterion criterion = Criterion::mid;
  int64_t count = 0;    // picks to make, 1 to the feature total
  int32_t workers = 1;  // threads that score the candidates (at most one per row held)
  // The block of the features that the dataset's rows hold: features
  // first_feature .. first_feature + feature_count - 1 of feature_total (0:
  // the dataset's own count, the block being the whole dataset). With
  // peers, the other processes hold the other blocks; the picks, given to
  // the sink on every process, are numbered in the whole dataset.
  int64_t first_feature = 0;
  int64_t feature_total = 0;
  SelectionPeers* peers = nullptr;
  // When not null, receives the relevance of the rows held (feature_count
  // values) before the first pick.
  float* relevance = nullptr;
  Strategy strategy = Strategy::full;
  // When not null, raised by the number of pair estimates made.
  int64_t* pair_estimates = nullptr;
  // The weight of the redundancy sum under mifs.
  float beta = 1.0f;
  // The kernel set the workers score with; the picks and scores are the
  // same with any. Tests and benchmarks force a set, or the chaining.
  KernelChoice kernels;
  StepChaining chaining = StepChaining::automatic;
};

// Ranks the first request.count features of the dataset, whose labels are
// class codes 0 .. k - 1 (label_codes.h), with request.workers workers
// (fewer when threads cannot be started). The dataset is only read. The
// picks and their scores do not depend on the number of workers or of
// processes, nor on the strategy. With peers every criterion, strategy and
// kind of dataset is ranked alike; a block may be empty, and blocks of
// binary features may stand beside blocks of features of more levels
// (feature_levels.h). All working memory is allocated before the first pick
// and before the workers start; when it cannot be had, no pick is made (on
// any process, when one lacks it). A family criterion (criteria.h) is
// ranked by family_ranking.h.
RankEnd rank_features(const Dataset& dataset, const SelectionRequest& request, PickSink sink);

}  // namespace mrmr::detail
