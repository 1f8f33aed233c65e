// The selection steps that score only the candidates that can still win.
//
// A candidate keeps its redundancy sum and the number of picks the sum
// holds. In each step the candidates are met in descending order of
// relevance; each gets an upper bound on its score from its relevance and
// its stale sum (select/score_bound.h), and those whose bound can beat the
// best score found so far wait in a queue ordered by bound. Batches from the
// top of the queue are brought up to date and scored by the workers, until
// the best exact score beats every bound left, including the bound of every
// candidate not yet met (all of which have a lower relevance). The pick is
// then that of the full sweep, bit for bit: the sums are the same floats and
// the order of scores with its tie rule is the same.
//
// Each step first scores the runners-up of the step before, which are most
// often near the top again; with their best score known, the workers meet at
// once every candidate whose relevance leaves it a chance, and only the
// first step meets the candidates a few at a time on the calling thread.
// Which candidates are scored depends on the batch size and so on the
// number of workers; the picks do not.
//
// In a run of several processes each runs these steps over the candidates
// of its own block: a step ends with the exact best of the block, the best
// of those is the pick (SelectionPeers::best), and settle() says whether it
// was this block's.
#pragma once

#include <cstdint>
#include <vector>

#include "select/scored_candidate.h"
#include "select/criteria.h"
#include "select/shared_picks.h"
#include "select/worker_pool.h"
#include "select/scoring_kernels.h"

namespace mrmr::detail {

class LazySteps {
 public:
  // Sets aside the working memory for `candidate_total` candidates and
  // `worker_count` workers; false when it cannot be allocated.
  bool prepare(int64_t candidate_total, int32_t worker_count);

  struct Run {
    WorkerPool* pool;
    FeatureRows rows;
    // Every feature held, each with terms 0; the steps reorder them.
    std::vector<CandidateState>* candidates;
    // The picks so far, in pick order.
    const std::vector<PickedRow>* picks;
    Criterion criterion;
    // The step's scoring loop (scoring_dispatch.h), which every estimate
    // goes through, and the logarithm of 2 it divides by.
    ScoreCandidatesFunction kernel;
    float log_two;
    int64_t* pair_estimates;  // when not null, raised by every estimate made
    // No pair estimate of the run is below -term_floor (score_bound.h:
    // kMostNegativeEstimate for a binary dataset, most_negative_estimate
    // for one with features of more levels).
    float term_floor;
    // The picks held by other processes (null with one process).
    const SharedPicks* shared;
  };

  // Before the first step: takes the first pick, when it is held here, out
  // of the candidates (`held_first`: its row index, or -1).
  void begin(const Run& run, int64_t held_first);

  // The step after run.picks->size() picks (1 to count - 1): the best
  // candidate, by row index, with its score (index -1 when none is left).
  ScoredCandidate step(const Run& run);
  // Ends the step: `picked` when its best is the pick (always with one
  // process), which leaves the candidates. The caller appends the pick to
  // run.picks.
  void settle(const Run& run, bool picked);

  // The work of the last step in pair estimates, meeting the candidates
  // included: where it nears the full sweep's, the lazy steps do not pay.
  int64_t last_step_work() const { return step_work_; }
  // The pair estimates of every step so far.
  int64_t total_estimates() const { return total_estimates_; }

  // Leaves the candidate list to the full sweep after the step that picked
  // last_pick: removes every pick but that one, which the full sweep removes
  // itself, and brings every other candidate up to date with run.picks, so
  // that each is one pick behind, as the full sweep keeps them.
  void hand_over(const Run& run, int64_t last_pick);

  // Bounded candidates waiting to be scored.
  struct Bounded {
    float bound;
    int32_t feature;
    int32_t position;  // in the candidate list
  };

  // The working memory per candidate that prepare() sets aside.
  static constexpr std::size_t kBytesPerCandidate = sizeof(Bounded) + sizeof(int32_t);

 private:
  // Extends the part of the candidate list kept in descending order of
  // relevance (ties to the lower row index) to at least `length` entries.
  void sort_up_to(std::vector<CandidateState>& candidates, int64_t length);
  // Brings the candidates at the positions in batch_ up to date on the
  // workers and folds their scores into best (at best_position).
  void score_batch(const Run& run, ScoredCandidate& best, int32_t& best_position);
  // Meets, on the workers, every candidate that may beat best (a prefix of
  // the relevance order), queueing those whose own bound can; returns how
  // many were met.
  int64_t meet_at_once(const Run& run, const ScoredCandidate& best);
  // Keeps the candidates of the highest scores of the step, but the pick, as
  // the first to score in the next step.
  void keep_seeds(const Run& run, int32_t pick_position);

  std::vector<Bounded> queue_;        // a heap, the highest bound on top
  std::vector<int32_t> batch_;        // positions scored together
  std::vector<int32_t> scored_;       // positions scored in this step
  std::vector<int32_t> seeds_;        // positions to score first in the next step
  std::vector<ScoredCandidate> group_best_;
  std::vector<int64_t> kept_;         // per chunk of meet_at_once
  int64_t sorted_ = 0;
  int64_t step_work_ = 0;
  int64_t total_estimates_ = 0;
  int32_t batch_limit_ = 0;
  int32_t best_position_ = -1;  // of the last step's best
};

}  // namespace mrmr::detail
