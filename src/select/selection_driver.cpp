#include "select/selection_driver.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "estimate/binary_mutual_information.h"
#include "estimate/class_counts.h"
#include "estimate/feature_levels.h"
#include "estimate/log_of_two.h"
#include "select/family_ranking.h"
#include "select/lazy_steps.h"
#include "select/leveled_scoring.h"
#include "select/score_bound.h"
#include "select/scored_candidate.h"
#include "select/scoring_dispatch.h"
#include "select/shared_picks.h"
#include "select/step_chain.h"
#include "select/worker_pool.h"
#include "select/scoring_kernels.h"

namespace mrmr::detail {

namespace {

// Each worker's own table of ones per class, allocated before the first
// job, in one block with a cache line of padding between workers.
struct ClassOnesTables {
  std::vector<int64_t> entries;
  std::size_t stride = 0;

  int64_t* of(int32_t worker) { return entries.data() + stride * static_cast<std::size_t>(worker); }
};

// The relevance pass is cut into this many chunks per worker: a worker that
// is descheduled holds up only a small part of it.
constexpr int64_t kRelevanceChunksPerWorker = 8;

int64_t chunk_length(int64_t items, int32_t workers) {
  const int64_t per_worker_chunks = kRelevanceChunksPerWorker * workers;
  return std::max<int64_t>(1, (items + per_worker_chunks - 1) / per_worker_chunks);
}

struct RelevanceJob {
  FeatureRows rows;
  const ClassLayout* layout;
  FeatureSummary summary;
  int64_t feature_total;
  int64_t chunk;
  ClassOnesTables* class_ones;
  const ScoringKernel* kernel;
  // A leveled dataset's tables of samples per value, filled here.
  int32_t* level_counts;
  float* level_marginals;
};

void relevance_job(RelevanceJob& job, int32_t worker, int64_t chunk) {
  const int64_t first = chunk * job.chunk;
  const int64_t last = std::min(first + job.chunk, job.feature_total);
  if (job.rows.levels != nullptr) {
    summarise_leveled_features(job.rows, *job.layout, first, last, job.summary.relevance,
                               job.level_counts, job.level_marginals, job.class_ones->of(worker));
    return;
  }
  summarise_features(job.rows, *job.layout, first, last, job.summary,
                     job.class_ones->of(worker), *job.kernel);
}

// A step's candidates are split into one stretch per worker, the same from
// step to step but for a few records at the edges (the stretches shrink
// with the candidate list), so that a worker's candidates and rows stay in
// its cache. Each stretch is cut into chunks, the pool's chunks of that
// worker, which others take over when the worker is behind: half the
// stretch, a quarter, then two eighths. Every chunk costs the scoring loop a
// start and an end (these four measured about 10% faster than eight equal
// chunks at N = 2000, M = 20000 on 12 workers), while the last chunks of a
// late worker are small.
constexpr int64_t kStepChunksPerWorker = 4;
// and no chunk is smaller than this, so that claiming costs little.
constexpr int64_t kSmallestChunk = 16;
// Edges fall on whole batches of the scoring loop, and so on whole cache
// lines of the candidate records, which no two workers then write.
constexpr int64_t kEdgeAlignment = kWidestBatch;

// The best of the chunks a worker did in a step, on a cache line that only
// the worker writes: the caller then merges one line per worker, not one per
// chunk. A line stamped with an earlier step holds nothing of this one (its
// worker did no chunk of it), so no one resets the lines between steps.
struct alignas(64) WorkerBest {
  int64_t step = -1;
  ScoredCandidate best;
};

// What the workers read of a step, on cache lines of its own (the caller's
// other variables, written during the step, share none of them). It is the
// pool's job itself, so that a worker that has read the pool's line reaches
// it with no other line between.
struct alignas(64) StepJob {
  StepInput input;
  int64_t candidate_total = 0;
  int32_t workers = 1;
  int64_t chunks_per_worker = 1;
  int64_t number = 0;  // the step's stamp
  WorkerBest* worker_best = nullptr;

  // Sets the candidate count and the chunks of step `step_number`; returns
  // the pool's chunk count.
  int64_t begin(int64_t candidates, int64_t step_number) {
    candidate_total = candidates;
    number = step_number;
    const int64_t stretch = (candidates + workers - 1) / workers;
    chunks_per_worker = std::clamp<int64_t>(stretch / kSmallestChunk, 1, kStepChunksPerWorker);
    return chunks_per_worker * workers;
  }
  // Where the stretch of worker `w` begins (w = workers: the end).
  int64_t stretch_start(int64_t w) const {
    return w == workers ? candidate_total
                        : w * candidate_total / workers / kEdgeAlignment * kEdgeAlignment;
  }
  // The candidates [first, last) of a chunk.
  void chunk_range(int64_t chunk, int64_t& first, int64_t& last) const;
  void operator()(int32_t worker, int64_t chunk);
};

void StepJob::chunk_range(int64_t chunk, int64_t& first, int64_t& last) const {
  // The pool's chunk w + k * workers is chunk k of worker w's stretch.
  const int64_t owner = chunk % workers;
  const int64_t start = stretch_start(owner);
  const int64_t end = stretch_start(owner + 1);
  // Chunk k starts where all but the stretch's last 2^-k begins; the last
  // chunk runs to the end.
  const int64_t stretch = end - start;
  const auto offset = [&](int64_t k) {
    if (k >= chunks_per_worker) return stretch;
    return (stretch - (stretch >> k)) / kEdgeAlignment * kEdgeAlignment;
  };
  const int64_t k = chunk / workers;
  first = start + offset(k);
  last = start + offset(k + 1);
}

void StepJob::operator()(int32_t worker, int64_t chunk) {
  int64_t first = 0;
  int64_t last = 0;
  chunk_range(chunk, first, last);
  if (first == last) return;
  const ScoredCandidate best = score_candidates(input, first, last);
  WorkerBest& mine = worker_best[worker];
  if (mine.step != number) {
    mine.step = number;
    mine.best = best;
  } else {
    merge_best(mine.best, best);
  }
}

// The best of a step whose chunks are all done.
ScoredCandidate step_best(const StepJob& job) {
  ScoredCandidate best;
  for (int32_t w = 0; w < job.workers; ++w) {
    const WorkerBest& theirs = job.worker_best[w];
    if (theirs.step == job.number) merge_best(best, theirs.best);
  }
  return best;
}

struct Selection {
  std::vector<float> relevance;
  std::vector<int64_t> ones;
  std::vector<BinaryMarginals> marginals;
  std::vector<CandidateState> candidates;  // the features not yet picked, in any order
  std::vector<int32_t> position;           // where each feature stands in candidates
  ClassOnesTables class_ones;
  std::vector<WorkerBest> worker_best;
  std::vector<PickedRow> picks;            // in pick order, for the lazy steps
  ClassLayout layout;
  // Of a run with features of more than two levels only.
  std::vector<int32_t> level_counts;
  std::vector<float> level_marginals;
  JointTables joint_tables;
  LeveledRows leveled{};
  // A block of binary features in such a run of several processes: two
  // levels and one plane each.
  std::vector<uint16_t> binary_levels;
  std::vector<int64_t> binary_planes;
  SharedPicks shared;  // the picks of a run of several processes
};

// The per-feature arrays above (the rows of the picks among them), the lazy
// steps' own, and the picks, scores and relevances a ranking hands back, all
// fit in what the up-front memory check counts.
static_assert(sizeof(float) + sizeof(int64_t) + sizeof(BinaryMarginals) + sizeof(CandidateState) +
                  sizeof(int32_t) + sizeof(PickedRow) + LazySteps::kBytesPerCandidate +
                  sizeof(int64_t) + 2 * sizeof(float) <=
              kRunBytesPerFeature);

void remove_candidate(Selection& s, int64_t feature) {
  const int32_t at = s.position[static_cast<std::size_t>(feature)];
  const CandidateState moved = s.candidates.back();
  s.candidates[static_cast<std::size_t>(at)] = moved;
  s.position[static_cast<std::size_t>(moved.feature)] = at;
  s.candidates.pop_back();
}

// A chain of steps (step_chain.h) runs this share of the candidate list's
// length in steps at most: the picks of a chain stay in the list, scored and
// passed over, until it ends, so that about 1/64 of a chain's work is spent
// on them.
constexpr int64_t kChainShare = 32;

// What every process of a run agrees on before its state is set up: whether
// some block has features of more than two levels, and the most levels of
// any feature.
struct RunLevels {
  bool leveled = false;
  int32_t most = 2;
};

RunLevels agree_on_levels(const Dataset& dataset, SelectionPeers* peers) {
  RunLevels levels{has_leveled_features(dataset), 2};
  if (peers != nullptr) levels.leveled = peers->most(levels.leveled ? 1 : 0) != 0;
  if (!levels.leveled) return levels;
  levels.most = most_levels(dataset);
  if (peers != nullptr) levels.most = static_cast<int32_t>(peers->most(levels.most));
  return levels;
}

bool prepare(Selection& s, const Dataset& dataset, int64_t count, bool lazy, int32_t workers,
             const RunLevels& levels) {
  const auto m = static_cast<std::size_t>(dataset.feature_count);
  const int64_t n = dataset.sample_count;
  try {
    const int16_t* labels = dataset.labels.get();
    int32_t class_total = 0;
    for (int64_t i = 0; i < n; ++i) class_total = std::max<int32_t>(class_total, labels[i] + 1);
    s.layout = make_class_layout(dataset.labels.get(), n, class_total,
                                 dataset.features.words_per_row);
    s.relevance.resize(m);
    s.ones.resize(m);
    s.marginals.resize(m);
    s.candidates.resize(m);
    s.position.resize(m);
    // A leveled feature's relevance counts two tables of classes.
    const std::size_t tables = levels.leveled ? 2 : 1;
    s.class_ones.stride = (tables * static_cast<std::size_t>(class_total) + 7) / 8 * 8 + 8;
    s.class_ones.entries.resize(s.class_ones.stride * static_cast<std::size_t>(workers));
    s.worker_best.resize(static_cast<std::size_t>(workers));
    if (lazy) s.picks.reserve(static_cast<std::size_t>(count));
    if (levels.leveled) {
      s.level_counts.resize(static_cast<std::size_t>(level_entries(dataset)));
      s.level_marginals.resize(static_cast<std::size_t>(level_entries(dataset)));
      if (!s.joint_tables.prepare(workers, joint_table_room(levels.most))) return false;
      if (!has_leveled_features(dataset)) {
        s.binary_levels.assign(m, 2);
        s.binary_planes.resize(m + 1);
        for (std::size_t f = 0; f <= m; ++f) s.binary_planes[f] = static_cast<int64_t>(f);
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The scoring of a run with features of more than two levels (of at most
// `levels`): its tables, and its estimates by the kernel set's AND-popcount
// and logarithm; the kernel's loop becomes the leveled one. The floor of
// every estimate the lazy steps bound.
float use_leveled_scoring(Selection& s, const Dataset& dataset, ScoringKernel& kernel,
                          int64_t levels) {
  const bool binary_block = !has_leveled_features(dataset);
  s.leveled = {binary_block ? s.binary_levels.data() : dataset.level_counts.data(),
               binary_block ? s.binary_planes.data() : dataset.plane_start.data(),
               dataset.feature_count,
               s.level_counts.data(),
               s.level_marginals.data(),
               {dataset.sample_count, dataset.features.words_per_row, kernel.and_popcount,
                kernel.log_lanes, log_of_two()},
               &s.joint_tables};
  kernel.score = kernel.leveled;
  return most_negative_estimate(std::min(levels * levels, dataset.sample_count));
}

// A pick made but not yet handed to the sink.
struct PendingPick {
  int64_t feature;
  float score;
  bool stop = false;  // the sink asked to stop
};

// The pool, started once the selection state is in place: its threads are
// then the last thing the run allocates. Null when not even its own
// bookkeeping can be had.
std::unique_ptr<WorkerPool> start_pool(int32_t workers) {
  try {
    return std::make_unique<WorkerPool>(workers);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The run's kernel, of the set its request chooses, taken before the workers
// start (its check of the logarithm allocates); false when that memory
// cannot be had.
bool choose_kernel(ScoringKernel& kernel, int64_t sample_count, const KernelChoice& choice) {
  try {
    kernel = choose_scoring_kernel(sample_count, choice);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Runs steps h .. h + steps - 1 as one chain, the last pick (`previous`)
// already out of the candidate list and `step` set up for step h; then takes
// the chain's picks but the last out of the list. False when the sink asked
// to stop.
bool run_chain(StepChain& chain, WorkerPool& pool, const StepJob& step, Selection& s, int64_t h,
               int64_t steps, const ScoredCandidate& previous, StepChain::Deliver deliver) {
  const auto link = [&step, &s, h](int32_t, int64_t k, const ScoredCandidate& last,
                                   int64_t chunk) {
    int64_t first = 0;
    int64_t end = 0;
    step.chunk_range(chunk, first, end);
    if (first == end) return ScoredCandidate{};
    StepInput input = step.input;
    input.selected_count = static_cast<float>(k);
    if (k > h) {
      // The last pick stays in the list until the chain ends; with a
      // relevance of minus infinity it scores below every candidate (whose
      // scores are finite).
      const auto f = static_cast<std::size_t>(last.index);
      const int32_t at = s.position[f];
      if (at >= first && at < end) {
        s.candidates[static_cast<std::size_t>(at)].relevance =
            -std::numeric_limits<float>::infinity();
      }
      input.last_row = pick_row(input.rows, last.index);
      input.last_ones = s.ones[f];
      input.last_marginals = s.marginals[f];
    }
    return score_candidates(input, first, end);
  };
  StepChain::Links links;
  links.link = link;
  links.chunk_count = step.chunks_per_worker * step.workers;
  links.first_step = h;
  links.steps = steps;
  links.previous = previous;
  if (!chain.run(pool, links, deliver)) return false;
  for (int64_t k = 0; k + 1 < steps; ++k) remove_candidate(s, chain.pick(k).index);
  return true;
}

// What the steps of a ranking share once the relevance pass is done.
struct RankingRun {
  const SelectionRequest& request;
  PickSink sink;
  Selection& s;
  WorkerPool& pool;
  FeatureRows rows;
  ScoringKernel kernel;
  int64_t m;  // rows held here
  int64_t count;
  float term_floor;  // no pair estimate is below -term_floor

  // Picks are numbered in the whole dataset; rows here from first_feature
  // on. A stop asked for on any process is seen by all with the step's best.
  ScoredCandidate global_best(ScoredCandidate local, bool& stop) const {
    if (local.index >= 0) local.index += request.first_feature;
    return request.peers != nullptr ? request.peers->best(local, stop) : local;
  }
  // The row index of a pick held here, or -1.
  int64_t held(int64_t feature) const {
    const int64_t row = feature - request.first_feature;
    return row >= 0 && row < m ? row : -1;
  }
  // The pick as this process scores against it; with peers, collective, a
  // pick held elsewhere kept in `slot` of the shared picks.
  PickedRow share_pick(int64_t feature, int64_t slot) const;
};

PickedRow RankingRun::share_pick(int64_t feature, int64_t slot) const {
  const int64_t row = held(feature);
  PickedRow here{};
  int32_t levels = 2;
  if (row >= 0) {
    const auto f = static_cast<std::size_t>(row);
    here = {pick_row(rows, row), s.ones[f], s.marginals[f]};
    if (rows.levels != nullptr) levels = rows.levels->level_counts[f];
  }
  if (request.peers == nullptr) return here;
  const LevelEstimator estimator =
      rows.levels != nullptr ? rows.levels->estimator
                             : LevelEstimator{rows.sample_count, rows.words_per_row, nullptr,
                                              nullptr, 0.0f};
  return s.shared.share(*request.peers, feature, row >= 0 ? &here : nullptr, levels, estimator,
                        kernel.popcount, slot);
}

// Where a ranking stands between two steps: the number of picks made and
// the last of them (a feature number of the whole dataset, and its score),
// and whether the sink has asked to stop (only where that still goes to
// the peers).
struct RankPoint {
  int64_t h = 1;
  int64_t pick = -1;
  float score = 0.0f;
  bool stop = false;
};

// With peers the processes agree whether to hand over to the full sweep
// once in this many steps, the decision resting on each one's own work.
constexpr int64_t kHandOverVoteSteps = 8;

// The lazy steps from the first pick on, each pick handed to the sink at
// once, until the full sweep costs less (the candidate list and positions
// then hold every pick so far) or the last pick. The end of the ranking, or
// nothing when the full sweep is to go on from `at`.
std::optional<RankEnd> run_lazy_steps(const RankingRun& r, LazySteps& lazy_steps, RankPoint& at) {
  Selection& s = r.s;
  SelectionPeers* const peers = r.request.peers;
  const LazySteps::Run run{&r.pool,       r.rows,       &s.candidates,
                           &s.picks,      r.request.criterion, r.kernel.score,
                           log_of_two(),  r.request.pair_estimates, r.term_floor,
                           peers != nullptr ? &s.shared : nullptr};
  lazy_steps.begin(run, r.held(at.pick));
  // Picks of this block so far.
  int64_t held_picks = r.held(at.pick) >= 0 ? 1 : 0;
  s.picks.push_back(r.share_pick(at.pick, 0));
  // A stop asked for reaches the peers with the next step's best.
  bool stop = !r.sink(at.pick, at.score);
  if (stop && peers == nullptr) return RankEnd::stopped;
  const int64_t m = r.m;
  const int64_t count = r.count;
  // The work of the recent steps, against the candidates a full step scores.
  double recent_work = 0.0;
  for (int64_t& h = at.h; h < count; ++h) {
    const ScoredCandidate local = lazy_steps.step(run);
    const ScoredCandidate best = r.global_best(local, stop);
    if (stop) return RankEnd::stopped;
    const bool picked_here = local.index >= 0 && best.index == local.index + r.request.first_feature;
    lazy_steps.settle(run, picked_here);
    at.pick = best.index;
    at.score = best.score;
    recent_work = 0.75 * recent_work + 0.25 * static_cast<double>(lazy_steps.last_step_work());
    // Handing over to the full sweep pays when the lazy steps make nearly
    // as many estimates as a full step would, and when the estimates the
    // full sweep must first catch up on are few against those of the
    // steps still to come: each of the candidates left here is h picks
    // behind, less what was scored. Every process takes the same way: with
    // peers the decision is agreed, any process's finding that it pays
    // deciding it (a step lasts as long as the slowest block's).
    const auto remaining = static_cast<double>(m - held_picks);
    if (picked_here) ++held_picks;
    if (r.request.strategy == Strategy::lazy && h >= 4 && h + 1 < count &&
        (peers == nullptr || h % kHandOverVoteSteps == 0)) {
      const double behind = static_cast<double>(h) * remaining -
                            static_cast<double>(lazy_steps.total_estimates());
      const double to_come = static_cast<double>(count - h) * remaining;
      bool pays = recent_work * 2.0 >= remaining && behind * 4.0 <= to_come;
      if (peers != nullptr) pays = !peers->all_ok(!pays);
      if (pays) {
        // Most candidates come near the top at every step: the full sweep
        // does the rest for less, starting with this pick, once every
        // candidate holds the picks before it.
        lazy_steps.hand_over(run, picked_here ? local.index : -1);
        for (std::size_t p = 0; p < s.candidates.size(); ++p) {
          s.position[static_cast<std::size_t>(s.candidates[p].feature)] = static_cast<int32_t>(p);
        }
        ++h;
        at.stop = stop;
        return std::nullopt;
      }
    }
    s.picks.push_back(r.share_pick(at.pick, h));
    if (!r.sink(at.pick, at.score)) {
      if (peers == nullptr) return RankEnd::stopped;
      stop = true;
    }
  }
  if (peers != nullptr) stop = !peers->all_ok(!stop);
  return stop ? RankEnd::stopped : RankEnd::complete;
}

// The full sweep from `at` to the last pick: every candidate scored against
// every pick, step by step or in chains.
RankEnd run_full_sweep(const RankingRun& r, StepChain& chain, RankPoint at) {
  Selection& s = r.s;
  const FeatureRows& rows = r.rows;
  SelectionPeers* const peers = r.request.peers;
  const int64_t first_feature = r.request.first_feature;
  int64_t* const pair_estimates = r.request.pair_estimates;
  int64_t pick = at.pick;
  // Each pick goes to the sink while the workers score the next step.
  PendingPick pending{pick, at.score, at.stop};
  const auto deliver_pick = [&] {
    if (!pending.stop && !r.sink(pending.feature, pending.score)) pending.stop = true;
  };

  StepJob step;
  step.input = {rows,           s.candidates.data(), nullptr, 0, {}, 0.0f, r.request.criterion,
                r.kernel.score, log_of_two()};
  step.workers = r.pool.size();
  step.worker_best = s.worker_best.data();
  // Steps chain without the caller between them where the workers spin while
  // they wait, and where no other process takes part in each pick.
  const StepChaining chaining = r.request.chaining;
  const bool chained = peers == nullptr && step.workers > 1 && chaining != StepChaining::never &&
                       (chaining == StepChaining::always || r.pool.spinning());
  for (int64_t h = at.h; h < r.count;) {
    // The last pick leaves the candidates of its owner, whose row, ones and
    // marginals every process then scores against.
    const int64_t local_pick = r.held(pick);
    if (local_pick >= 0) remove_candidate(s, local_pick);
    const PickedRow shared = r.share_pick(pick, 0);
    step.input.last_row = shared.row;
    step.input.last_ones = shared.ones;
    step.input.last_marginals = shared.marginals;
    step.input.last_column = s.shared.column_of(shared.row);
    step.input.selected_count = static_cast<float>(h);
    const auto live = static_cast<int64_t>(s.candidates.size());
    const int64_t chunks = step.begin(live, h);
    const int64_t steps =
        chained ? std::min(r.count - h, std::clamp<int64_t>(live / kChainShare, 1,
                                                            StepChain::kMostSteps))
                : 1;
    if (steps > 1) {
      if (pair_estimates != nullptr) *pair_estimates += steps * live - steps * (steps - 1) / 2;
      const auto deliver = [&](const ScoredCandidate& p) {
        return r.sink(p.index + first_feature, p.score);
      };
      if (!run_chain(chain, r.pool, step, s, h, steps, {pending.score, local_pick}, deliver)) {
        return RankEnd::stopped;
      }
      const ScoredCandidate last = chain.pick(steps - 1);
      pick = last.index + first_feature;
      pending = {pick, last.score, false};
      h += steps;
      continue;
    }
    if (pair_estimates != nullptr) *pair_estimates += step.candidate_total;
    r.pool.run(step, chunks, deliver_pick);
    bool stop = pending.stop;
    const ScoredCandidate best = r.global_best(step_best(step), stop);
    if (stop) return RankEnd::stopped;
    pick = best.index;
    pending.feature = pick;
    pending.score = best.score;
    ++h;
  }
  deliver_pick();
  bool stop = pending.stop;
  if (peers != nullptr) stop = !peers->all_ok(!stop);
  return stop ? RankEnd::stopped : RankEnd::complete;
}

}  // namespace

RankEnd rank_features(const Dataset& dataset, const SelectionRequest& request, PickSink sink) {
  const int64_t m = dataset.feature_count;  // rows held here
  const int64_t feature_total = request.feature_total > 0 ? request.feature_total : m;
  const int64_t count = request.count;
  SelectionPeers* const peers = request.peers;
  if (feature_total < 1 || dataset.sample_count < 1 || count < 1 || count > feature_total) {
    return RankEnd::complete;
  }
  if (!scored_by_mean_redundancy(request.criterion)) return rank_by_family(dataset, request, sink);
  // The state is sized for the workers asked for; fewer may start.
  const auto wanted =
      static_cast<int32_t>(std::clamp<int64_t>(request.workers, 1, std::max<int64_t>(m, 1)));
  const RunLevels levels = agree_on_levels(dataset, peers);
  // The lazy steps keep the rows of every pick, with peers a copy of each
  // pick held elsewhere.
  const bool lazy = lazy_steps_run(request.strategy, peers != nullptr, count, levels.most,
                                   dataset.features.words_per_row);
  Selection s;
  LazySteps lazy_steps;
  StepChain chain;
  const int32_t most_workers = std::min(wanted, WorkerPool::kMostWorkers);
  ScoringKernel kernel{};
  const int64_t shared_slots = peers == nullptr ? 0 : lazy ? count : 1;
  bool ready = prepare(s, dataset, count, lazy, most_workers, levels) &&
               (!lazy || lazy_steps.prepare(m, most_workers)) &&
               (peers != nullptr || most_workers == 1 || chain.prepare(most_workers)) &&
               s.shared.prepare(shared_slots, levels.most, dataset.features.words_per_row,
                                levels.leveled) &&
               (peers == nullptr || !levels.leveled ||
                peers->reserve_planes(std::max(1, levels.most - 1))) &&
               choose_kernel(kernel, dataset.sample_count, request.kernels);
  std::unique_ptr<WorkerPool> started = ready ? start_pool(wanted) : nullptr;
  ready = started != nullptr;
  if (peers != nullptr) ready = peers->all_ok(ready);
  if (!ready) return RankEnd::out_of_memory;
  WorkerPool& pool = *started;
  const int32_t workers = pool.size();
  const bool leveled = levels.leveled;
  const float term_floor =
      leveled ? use_leveled_scoring(s, dataset, kernel, levels.most) : kMostNegativeEstimate;

  const FeatureRows rows{dataset.features.words.get(), dataset.features.words_per_row,
                         dataset.sample_count, leveled ? &s.leveled : nullptr};
  const int64_t relevance_chunk = chunk_length(m, workers);
  RelevanceJob relevance{rows,
                         &s.layout,
                         {s.relevance.data(), s.ones.data(), s.marginals.data()},
                         m,
                         relevance_chunk,
                         &s.class_ones,
                         &kernel,
                         s.level_counts.data(),
                         s.level_marginals.data()};
  pool.run([&](int32_t worker, int64_t chunk) { relevance_job(relevance, worker, chunk); },
           (m + relevance_chunk - 1) / relevance_chunk);
  if (request.relevance != nullptr) {
    std::copy(s.relevance.begin(), s.relevance.end(), request.relevance);
  }
  for (std::size_t f = 0; f < static_cast<std::size_t>(m); ++f) {
    s.candidates[f] = {static_cast<int32_t>(f), s.relevance[f], 0.0f, 0, s.ones[f],
                       s.marginals[f]};
    s.position[f] = static_cast<int32_t>(f);
  }

  const RankingRun run{request, sink, s, pool, rows, kernel, m, count, term_floor};
  ScoredCandidate first;
  for (int64_t f = 0; f < m; ++f) offer(first, s.relevance[static_cast<std::size_t>(f)], f);
  bool stop = false;
  first = run.global_best(first, stop);
  RankPoint at{1, first.index, first.score};
  if (lazy) {
    if (const std::optional<RankEnd> end = run_lazy_steps(run, lazy_steps, at)) return *end;
  }
  return run_full_sweep(run, chain, at);
}

}  // namespace mrmr::detail
