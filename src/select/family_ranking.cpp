#include "select/family_ranking.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <queue>
#include <utility>
#include <vector>

#include "estimate/cell_terms.h"
#include "estimate/class_counts.h"
#include "estimate/feature_levels.h"
#include "estimate/leveled_mutual_information.h"
#include "estimate/log_of_two.h"
#include "estimate/three_way_information.h"
#include "select/criteria.h"
#include "select/family_pair_terms.h"
#include "select/leveled_scoring.h"
#include "select/scored_candidate.h"
#include "select/scoring_dispatch.h"
#include "select/shared_picks.h"
#include "select/worker_pool.h"

namespace mrmr::detail {

namespace {

// Up to this many classes every feature's counts per value and class are
// kept for the whole ranking: 32 bytes for a binary feature, which with the
// rest of its state stays within what the memory check counts for it
// (kRunBytesPerFeature); beyond it a candidate's are counted with each pair.
constexpr int32_t kKeptClassCounts = 2;

// Chunks per worker of the relevance pass and of each step.
constexpr int64_t kChunksPerWorker = 4;

// A pick as the candidates are scored against it: its column (here or
// kept among the shared picks), its relevance, and its counts per value and
// class where those are kept.
struct PickColumn {
  LevelColumn column;
  float relevance;
  const int64_t* kept_counts;
};

// The full sweep takes the picks out of its list of candidates when they
// are more than 1 / kCompactEvery of it.
constexpr int64_t kCompactEvery = 32;

// Pairs given to the batched loop at once.
constexpr int kPairBlock = 128;

// A worker's room.
struct WorkerRoom {
  ThreeWayRoom three_way;
  std::vector<int32_t> joint;       // the cells of I(W;X)
  std::vector<int64_t> class_ones;  // the relevance pass's
};

struct Family {
  Criterion request_criterion = Criterion::mim;
  FamilyCriterion criterion;
  float beta = 1.0f;
  int64_t m = 0;
  ClassLayout layout;
  std::vector<uint16_t> level_counts;  // a binary dataset's: 2 each
  std::vector<int64_t> plane_start;
  std::vector<int32_t> value_counts;
  std::vector<float> marginals;
  LeveledRows leveled{};
  FeatureRows rows{};
  std::vector<float> relevance;
  std::vector<float> state;
  std::vector<uint8_t> picked;
  std::vector<int64_t> class_counts;  // per feature's values and class, when kept
  int64_t class_stride = 0;           // entries per feature's value
  std::vector<WorkerRoom> rooms;
  std::vector<int64_t> pick_counts;   // the last pick's counts, when not kept
  std::vector<ScoredCandidate> chunk_best;
  // With peers: the picks held elsewhere, and their counts per value and
  // class where those are kept, a slot each.
  SharedPicks shared;
  std::vector<int64_t> shared_counts;
  std::vector<PickColumn> picks;  // in pick order, for the lazy steps
  int32_t most_levels = 1;  // of every process's features
  // The full sweep's candidates in feature order; a pick leaves the list
  // once enough picks have gathered to make the compaction worth it.
  std::vector<int64_t> remaining;
  // The batched pair terms, for a binary dataset whose counts per value and
  // class are kept; null where the pairs take the general estimator.
  FamilyTermsFunction family_terms = nullptr;
  FamilyFeatures features{};
  std::vector<float> class_probability;
  // The picks as the batched loop reads them, in pick order (the lazy steps
  // read every one, the full sweep the last), with their rows per class:
  // room for all of them is had before the first pick, so that no process
  // of a run fails alone in the middle of it.
  std::vector<uint64_t> pick_class_words;
  std::vector<FamilyPick> batch_picks;
};


bool keeps_class_counts(const Family& f) { return f.layout.class_total <= kKeptClassCounts; }

// A feature's counts per value and class: kept, or counted into `room`.
const int64_t* value_classes(const Family& f, int64_t feature, const LevelColumn& column,
                             int64_t* room) {
  if (keeps_class_counts(f)) {
    const auto at = static_cast<std::size_t>(f.plane_start[static_cast<std::size_t>(feature)] + feature);
    return f.class_counts.data() + at * static_cast<std::size_t>(f.class_stride);
  }
  count_value_classes(f.leveled.estimator, f.layout, column, room);
  return room;
}

int64_t chunk_of(int64_t items, int32_t workers) {
  const int64_t chunks = kChunksPerWorker * workers;
  return std::max<int64_t>(1, (items + chunks - 1) / chunks);
}

bool needs_pairs(const Family& f) { return f.criterion.redundancy || f.criterion.joint_relevance; }

// The batched loop where it applies: binary features (on every process),
// every feature's counts per value and class kept, a class row for every
// class but the last.
bool prepare_batch(Family& f, const Dataset& dataset, const ScoringKernel& kernel,
                   int64_t pick_slots) {
  const int32_t k = f.layout.class_total;
  const bool class_rows = k == 1 || !f.layout.class_rows.empty();
  if (has_leveled_features(dataset) || f.most_levels > 2 || !keeps_class_counts(f) ||
      !needs_pairs(f) || !class_rows || k > kMostBatchClasses) {
    return true;
  }
  try {
    f.class_probability.resize(static_cast<std::size_t>(k));
    f.pick_class_words.resize(static_cast<std::size_t>(pick_slots) *
                              static_cast<std::size_t>(k - 1) *
                              static_cast<std::size_t>(f.rows.words_per_row));
    f.batch_picks.reserve(static_cast<std::size_t>(pick_slots));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const float nf = sample_total(dataset.sample_count);
  for (int32_t a = 0; a < k; ++a) {
    const auto at = static_cast<std::size_t>(a);
    f.class_probability[at] = probability(f.layout.class_sizes[at], nf);
  }
  f.family_terms = kernel.family_terms;
  f.features = {f.rows.words,         f.rows.words_per_row,
                f.rows.sample_count,  k,
                f.value_counts.data(), f.marginals.data(),
                f.class_counts.data(), f.class_probability.data(),
                f.leveled.estimator.log_two, f.criterion.redundancy,
                f.criterion.joint_relevance, f.criterion.joint_entropy};
  return true;
}

bool prepare(Family& f, const Dataset& dataset, const SelectionRequest& request,
             const ScoringKernel& kernel, int32_t workers, bool lazy, int64_t shared_slots) {
  const int64_t n = dataset.sample_count;
  const int64_t m = dataset.feature_count;
  f.request_criterion = request.criterion;
  f.criterion = family_criterion(request.criterion);
  f.beta = request.beta;
  f.m = m;
  try {
    int32_t class_total = 0;
    const int16_t* labels = dataset.labels.get();
    for (int64_t i = 0; i < n; ++i) class_total = std::max<int32_t>(class_total, labels[i] + 1);
    f.layout = make_class_layout(labels, n, class_total, dataset.features.words_per_row);
    if (has_leveled_features(dataset)) {
      f.level_counts = dataset.level_counts;
      f.plane_start = dataset.plane_start;
    } else {
      f.level_counts.assign(static_cast<std::size_t>(m), 2);
      f.plane_start.resize(static_cast<std::size_t>(m) + 1);
      for (int64_t i = 0; i <= m; ++i) f.plane_start[static_cast<std::size_t>(i)] = i;
    }
    const auto entries = static_cast<std::size_t>(f.plane_start.back() + m);
    f.value_counts.assign(entries, 0);
    f.marginals.assign(entries, 0.0f);
    f.relevance.assign(static_cast<std::size_t>(m), 0.0f);
    f.state.assign(static_cast<std::size_t>(m), 0.0f);
    f.picked.assign(static_cast<std::size_t>(m), 0);
    f.class_stride = class_total;
    if (keeps_class_counts(f)) f.class_counts.assign(entries * static_cast<std::size_t>(class_total), 0);
    const int32_t levels = f.most_levels;
    f.pick_counts.assign(static_cast<std::size_t>(levels) * static_cast<std::size_t>(class_total), 0);
    f.rooms.resize(static_cast<std::size_t>(workers));
    for (WorkerRoom& room : f.rooms) {
      room.three_way.prepare(f.layout, dataset.features.words_per_row, levels);
      room.joint.assign(static_cast<std::size_t>(levels) * static_cast<std::size_t>(levels), 0);
      room.class_ones.assign(2 * static_cast<std::size_t>(class_total), 0);
    }
    f.chunk_best.resize(static_cast<std::size_t>(kChunksPerWorker * workers));
    if (lazy) f.picks.reserve(static_cast<std::size_t>(request.count));
    if (keeps_class_counts(f)) {
      f.shared_counts.assign(static_cast<std::size_t>(shared_slots) * f.pick_counts.size(), 0);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!f.shared.prepare(shared_slots, f.most_levels, dataset.features.words_per_row, true)) return false;
  f.leveled = {f.level_counts.data(),
               f.plane_start.data(),
               m,
               f.value_counts.data(),
               f.marginals.data(),
               {n, dataset.features.words_per_row, kernel.and_popcount, kernel.log_lanes,
                log_of_two()},
               nullptr};
  f.rows = {dataset.features.words.get(), dataset.features.words_per_row, n, &f.leveled};
  return prepare_batch(f, dataset, kernel, lazy ? request.count : 1);
}

// The relevance, counts per value and marginals of every feature, and the
// counts per value and class where they are kept.
void summarise(Family& f, WorkerPool& pool) {
  const int64_t chunk = chunk_of(f.m, pool.size());
  pool.run(
      [&](int32_t worker, int64_t c) {
        const int64_t first = c * chunk;
        const int64_t last = std::min(first + chunk, f.m);
        if (first >= last) return;
        summarise_leveled_features(f.rows, f.layout, first, last, f.relevance.data(),
                                   f.value_counts.data(), f.marginals.data(),
                                   f.rooms[static_cast<std::size_t>(worker)].class_ones.data());
        if (!keeps_class_counts(f)) return;
        for (int64_t x = first; x < last; ++x) {
          const auto at = static_cast<std::size_t>(f.plane_start[static_cast<std::size_t>(x)] + x);
          count_value_classes(f.leveled.estimator, f.layout, level_column(f.rows, x),
                              f.class_counts.data() + at * static_cast<std::size_t>(f.class_stride));
        }
      },
      (f.m + chunk - 1) / chunk);
}

// The terms of candidate x with pick w (whose counts per value and class are
// w_counts) that the criterion reads.
PairTerms pair_terms(const Family& f, WorkerRoom& room, int64_t x, const PickColumn& w,
                     const int64_t* w_counts) {
  const LevelColumn xc = level_column(f.rows, x);
  const LevelColumn& wc = w.column;
  PairTerms t{0.0f, 0.0f, 0.0f, w.relevance};
  if (f.criterion.redundancy) {
    t.redundancy = leveled_mutual_information(f.leveled.estimator, wc, xc, room.joint.data());
  }
  if (f.criterion.joint_relevance) {
    const int64_t* x_counts = value_classes(f, x, xc, room.three_way.candidate.data());
    const ThreeWayTerms three = three_way_terms(f.leveled.estimator, f.layout, xc, wc, x_counts,
                                                w_counts, f.criterion.joint_entropy, room.three_way);
    t.joint_relevance = three.joint_relevance;
    t.joint_entropy = three.joint_entropy;
  }
  return t;
}

// Folds the terms of candidate x with a pick into its state; its score.
float fold_terms(Family& f, int64_t x, const PairTerms& terms) {
  const auto at = static_cast<std::size_t>(x);
  const float relevance = f.relevance[at];
  f.state[at] = f.criterion.fold(f.state[at], relevance, terms);
  return f.criterion.score(f.state[at], relevance, f.beta);
}

float fold_pick(Family& f, WorkerRoom& room, int64_t x, const PickColumn& w,
                const int64_t* w_counts) {
  if (!needs_pairs(f)) {
    const auto at = static_cast<std::size_t>(x);
    return f.criterion.score(f.state[at], f.relevance[at], f.beta);
  }
  return fold_terms(f, x, pair_terms(f, room, x, w, w_counts));
}

// The batched loop's view of pick w, appended to f.batch_picks in the room
// prepared for it; the rows of w AND each class but the last made here.
void add_batch_pick(Family& f, const PickColumn& w) {
  const int32_t k = f.layout.class_total;
  const int64_t words = f.rows.words_per_row;
  const uint64_t* row = w.column.planes;
  const std::size_t slot = f.batch_picks.size();
  uint64_t* rows = f.pick_class_words.data() +
                   slot * static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(words);
  for (int32_t a = 0; a + 1 < k; ++a) {
    const uint64_t* class_row = f.layout.class_rows.data() + a * words;
    for (int64_t i = 0; i < words; ++i) rows[a * words + i] = row[i] & class_row[i];
  }
  f.batch_picks.push_back({row, rows, w.kept_counts, w.column.counts[1],
                           {w.column.marginals[0], w.column.marginals[1]}});
}

// How a candidate takes its terms: by the run's criterion, or by the
// criterion C known when compiled, whose fold and score are then inlined.
struct RunCriterion {
  static float fold(Family& f, int64_t x, const PairTerms& terms) { return fold_terms(f, x, terms); }
};

template <Criterion C>
struct FixedCriterion {
  static float fold(Family& f, int64_t x, const PairTerms& terms) {
    constexpr FamilyCriterion kCriterion = family_criterion(C);
    const auto at = static_cast<std::size_t>(x);
    const float relevance = f.relevance[at];
    const float state = kCriterion.fold(f.state[at], relevance, terms);
    f.state[at] = state;
    return kCriterion.score(state, relevance, f.beta);
  }
};

// The terms of `count` pairs by the batched loop, each pair's pick
// relevance filled in, folded into their candidates in order; visit(x,
// score) is told each candidate's new score.
template <class Fold = RunCriterion, class Visit>
void fold_batch(Family& f, const FamilyPair* pairs, int count, const float* pick_relevance,
                Visit visit) {
  PairTerms terms[kPairBlock];
  f.family_terms(f.features, pairs, count, terms);
  for (int i = 0; i < count; ++i) {
    terms[i].pick_relevance = pick_relevance[i];
    visit(pairs[i].candidate, Fold::fold(f, pairs[i].candidate, terms[i]));
  }
}

// One step of the batched loop over the candidates remaining[first, last)
// not picked yet with pick w, the last of f.batch_picks, for criterion C.
template <Criterion C>
void batched_step(Family& f, int64_t first, int64_t last, const PickColumn& w,
                  ScoredCandidate& best) {
  const int64_t* remaining = f.remaining.data();
  const FamilyPick* pick = &f.batch_picks.back();
  FamilyPair pairs[kPairBlock];
  float pick_relevance[kPairBlock];
  const auto visit = [&best](int64_t x, float score) { offer(best, score, x); };
  int size = 0;
  for (int64_t j = first; j < last; ++j) {
    const int64_t x = remaining[j];
    if (f.picked[static_cast<std::size_t>(x)] != 0) continue;
    pairs[size] = {x, pick};
    pick_relevance[size] = w.relevance;
    if (++size == kPairBlock) {
      fold_batch<FixedCriterion<C>>(f, pairs, size, pick_relevance, visit);
      size = 0;
    }
  }
  if (size > 0) fold_batch<FixedCriterion<C>>(f, pairs, size, pick_relevance, visit);
}

// batched_step of every criterion, by its number.
using BatchedStep = void (*)(Family&, int64_t, int64_t, const PickColumn&, ScoredCandidate&);

template <std::size_t... I>
constexpr std::array<BatchedStep, sizeof...(I)> batched_steps(std::index_sequence<I...>) {
  return {&batched_step<mrmr::kCriterionNames[I].criterion>...};
}

constexpr auto kBatchedSteps =
    batched_steps(std::make_index_sequence<std::size(mrmr::kCriterionNames)>());
static_assert(mrmr::criterion_names_in_order());

// One step over the candidates remaining[first, last) not picked yet with
// pick w: each one's terms folded in, its score offered to best.
void step_range(Family& f, WorkerRoom& room, int64_t first, int64_t last, const PickColumn& w,
                const int64_t* w_counts, ScoredCandidate& best) {
  if (f.family_terms != nullptr) {
    kBatchedSteps[static_cast<std::size_t>(f.request_criterion)](f, first, last, w, best);
    return;
  }
  const int64_t* remaining = f.remaining.data();
  for (int64_t j = first; j < last; ++j) {
    const int64_t x = remaining[j];
    if (f.picked[static_cast<std::size_t>(x)] != 0) continue;
    offer(best, fold_pick(f, room, x, w, w_counts), x);
  }
}

// The counts per value and class of a pick, kept or counted into pick_counts.
const int64_t* pick_classes(Family& f, const PickColumn& w) {
  if (w.kept_counts != nullptr) return w.kept_counts;
  count_value_classes(f.leveled.estimator, f.layout, w.column, f.pick_counts.data());
  return f.pick_counts.data();
}

// What every process of a run shares of its ranking (peers null: one
// process, its block the whole dataset).
struct FamilyRun {
  const SelectionRequest& request;
  PickSink sink;

  int64_t held(const Family& f, int64_t feature) const {
    const int64_t x = feature - request.first_feature;
    return x >= 0 && x < f.m ? x : -1;
  }
  // The best of every process's best, a stop asked for on any seen by all.
  ScoredCandidate global_best(ScoredCandidate local, bool& stop) const {
    if (local.index >= 0) local.index += request.first_feature;
    return request.peers != nullptr ? request.peers->best(local, stop) : local;
  }
  // Pick `feature` (of the whole dataset) as this process scores against
  // it; with peers collective, one held elsewhere kept in `slot`.
  PickColumn share(Family& f, int64_t feature, int64_t slot) const;
  // Hands a pick to the sink; false when it asks to stop.
  bool deliver(int64_t feature, float score) const { return sink(feature, score); }
  // The end of a ranking whose last pick went to the sink (`stop`: the sink
  // asked to stop on this process): the same on every process.
  RankEnd end(bool stop) const {
    if (request.peers != nullptr) stop = !request.peers->all_ok(!stop);
    return stop ? RankEnd::stopped : RankEnd::complete;
  }
};

PickColumn FamilyRun::share(Family& f, int64_t feature, int64_t slot) const {
  const int64_t w = held(f, feature);
  if (w >= 0) {
    const LevelColumn column = level_column(f.rows, w);
    if (request.peers != nullptr) {
      const PickedRow here{column.planes, 0, {}};
      f.shared.share(*request.peers, feature, &here, column.levels, f.leveled.estimator, nullptr,
                     slot);
    }
    const int64_t* kept = keeps_class_counts(f) ? value_classes(f, w, column, nullptr) : nullptr;
    return {column, f.relevance[static_cast<std::size_t>(w)], kept};
  }
  // Every family run is leveled: no row's ones are counted.
  const PickedRow arrived =
      f.shared.share(*request.peers, feature, nullptr, 0, f.leveled.estimator, nullptr, slot);
  // Its relevance and counts, from its planes as its owner found them.
  const LevelColumn column = *f.shared.column_of(arrived.row);
  const float relevance = leveled_class_mutual_information(
      f.leveled.estimator, f.layout, column, f.rooms.front().class_ones.data());
  int64_t* kept = nullptr;
  if (keeps_class_counts(f)) {
    kept = f.shared_counts.data() + static_cast<std::size_t>(slot) * f.pick_counts.size();
    count_value_classes(f.leveled.estimator, f.layout, column, kept);
  }
  return {column, relevance, kept};
}

RankEnd full_sweep(Family& f, WorkerPool& pool, const FamilyRun& run, int64_t pick, bool stop) {
  try {
    f.remaining.reserve(static_cast<std::size_t>(f.m));
  } catch (const std::bad_alloc&) {
    return RankEnd::out_of_memory;
  }
  for (int64_t x = 0; x < f.m; ++x) {
    if (f.picked[static_cast<std::size_t>(x)] == 0) f.remaining.push_back(x);
  }
  int64_t left = f.m - (run.held(f, pick) >= 0 ? 1 : 0);  // candidates held here
  int64_t left_in = 0;  // picks still in the list
  for (int64_t made = 1; made < run.request.count; ++made) {
    const auto size = static_cast<int64_t>(f.remaining.size());
    const int64_t chunk = chunk_of(size, pool.size());
    const int64_t chunks = (size + chunk - 1) / chunk;
    const PickColumn w = run.share(f, pick, 0);
    const int64_t* w_counts = pick_classes(f, w);
    if (f.family_terms != nullptr) {
      // Only the last pick is read: the earlier ones' rows are let go.
      f.batch_picks.clear();
      add_batch_pick(f, w);
    }
    pool.run(
        [&](int32_t worker, int64_t c) {
          ScoredCandidate best;
          step_range(f, f.rooms[static_cast<std::size_t>(worker)], c * chunk,
                     std::min((c + 1) * chunk, size), w, w_counts, best);
          f.chunk_best[static_cast<std::size_t>(c)] = best;
        },
        chunks);
    ScoredCandidate local;
    for (int64_t c = 0; c < chunks; ++c) merge_best(local, f.chunk_best[static_cast<std::size_t>(c)]);
    if (run.request.pair_estimates != nullptr && needs_pairs(f)) {
      *run.request.pair_estimates += left;
    }
    const ScoredCandidate best = run.global_best(local, stop);
    if (stop) return RankEnd::stopped;
    pick = best.index;
    if (const int64_t x = run.held(f, pick); x >= 0) {
      f.picked[static_cast<std::size_t>(x)] = 1;
      --left;
      if (++left_in * kCompactEvery > size) {
        std::erase_if(f.remaining,
                      [&f](int64_t r) { return f.picked[static_cast<std::size_t>(r)] != 0; });
        left_in = 0;
      }
    }
    if (!run.deliver(pick, best.score)) {
      if (run.request.peers == nullptr) return RankEnd::stopped;
      stop = true;
    }
  }
  return run.end(stop);
}

// A candidate in the lazy queue: its score after its first `terms` picks.
struct Stale {
  float score;
  int64_t feature;
  int64_t terms;
};

struct LowerFirst {
  bool operator()(const Stale& a, const Stale& b) const {
    return a.score < b.score || (a.score == b.score && a.feature > b.feature);
  }
};

// Brings a stale candidate up to date with every pick by the batched loop,
// its terms folded in pick order.
void refresh_batched(Family& f, Stale& top, const std::vector<PickColumn>& picks) {
  const auto h = static_cast<int64_t>(picks.size());
  FamilyPair pairs[kPairBlock];
  float pick_relevance[kPairBlock];
  const auto visit = [&top](int64_t, float score) { top.score = score; };
  while (top.terms < h) {
    const int size = static_cast<int>(std::min<int64_t>(kPairBlock, h - top.terms));
    for (int i = 0; i < size; ++i) {
      const auto at = static_cast<std::size_t>(top.terms + i);
      pairs[i] = {top.feature, &f.batch_picks[at]};
      pick_relevance[i] = picks[at].relevance;
    }
    fold_batch(f, pairs, size, pick_relevance, visit);
    top.terms += size;
  }
}

RankEnd lazy_steps(Family& f, const FamilyRun& run, int64_t first, bool stop) {
  std::vector<Stale> entries;
  entries.reserve(static_cast<std::size_t>(f.m));
  const int64_t held_first = run.held(f, first);
  for (int64_t x = 0; x < f.m; ++x) {
    if (x == held_first) continue;
    const auto at = static_cast<std::size_t>(x);
    entries.push_back({f.criterion.score(f.state[at], f.relevance[at], f.beta), x, 0});
  }
  std::priority_queue<Stale, std::vector<Stale>, LowerFirst> queue(LowerFirst{},
                                                                   std::move(entries));
  std::vector<PickColumn>& picks = f.picks;  // room for every pick
  picks.push_back(run.share(f, first, 0));
  if (f.family_terms != nullptr) add_batch_pick(f, picks.back());
  WorkerRoom& room = f.rooms.front();
  int64_t* const pair_estimates = run.request.pair_estimates;
  for (int64_t made = 1; made < run.request.count; ++made) {
    // The best candidate held here: the top of the queue once its score is
    // current, which beats or ties every stale score below it.
    const auto h = static_cast<int64_t>(picks.size());
    while (!queue.empty() && queue.top().terms < h) {
      Stale top = queue.top();
      queue.pop();
      if (pair_estimates != nullptr && needs_pairs(f)) *pair_estimates += h - top.terms;
      if (f.family_terms != nullptr) {
        refresh_batched(f, top, picks);
      } else {
        for (; top.terms < h; ++top.terms) {
          const PickColumn& w = picks[static_cast<std::size_t>(top.terms)];
          top.score = fold_pick(f, room, top.feature, w, pick_classes(f, w));
        }
      }
      queue.push(top);
    }
    ScoredCandidate local;
    if (!queue.empty()) local = {queue.top().score, queue.top().feature};
    const ScoredCandidate best = run.global_best(local, stop);
    if (stop) return RankEnd::stopped;
    if (run.held(f, best.index) >= 0) queue.pop();
    picks.push_back(run.share(f, best.index, made));
    if (f.family_terms != nullptr) add_batch_pick(f, picks.back());
    if (!run.deliver(best.index, best.score)) {
      if (run.request.peers == nullptr) return RankEnd::stopped;
      stop = true;
    }
  }
  return run.end(stop);
}

}  // namespace

RankEnd rank_by_family(const Dataset& dataset, const SelectionRequest& request, PickSink sink) {
  SelectionPeers* const peers = request.peers;
  const auto wanted = static_cast<int32_t>(std::clamp<int64_t>(
      request.workers, 1,
      std::max<int64_t>(1, std::min<int64_t>(dataset.feature_count, WorkerPool::kMostWorkers))));
  Family f;
  // Every process sizes its room for the most levels of any feature, a
  // pick held elsewhere among them.
  f.most_levels = 1;
  for (int64_t x = 0; x < dataset.feature_count; ++x) {
    f.most_levels = std::max(f.most_levels, feature_levels(dataset, x));
  }
  if (peers != nullptr) f.most_levels = static_cast<int32_t>(peers->most(f.most_levels));
  // The lazy steps keep every pick, with peers a copy of each one held
  // elsewhere.
  const bool lazy = family_criterion(request.criterion).never_rises &&
                    lazy_steps_run(request.strategy, peers != nullptr, request.count,
                                   f.most_levels, dataset.features.words_per_row);
  const int64_t shared_slots = peers == nullptr ? 0 : lazy ? request.count : 1;
  ScoringKernel kernel{};
  std::unique_ptr<WorkerPool> pool;
  bool ready = true;
  try {
    kernel = choose_scoring_kernel(dataset.sample_count, request.kernels);
    ready = prepare(f, dataset, request, kernel, wanted, lazy, shared_slots) &&
            (peers == nullptr || peers->reserve_planes(std::max(1, f.most_levels - 1)));
    if (ready) pool = std::make_unique<WorkerPool>(wanted);
  } catch (const std::bad_alloc&) {
    ready = false;
  }
  if (peers != nullptr) ready = peers->all_ok(ready);
  if (!ready) return RankEnd::out_of_memory;
  summarise(f, *pool);
  if (request.relevance != nullptr) std::copy(f.relevance.begin(), f.relevance.end(), request.relevance);
  for (int64_t x = 0; x < f.m; ++x) {
    const auto at = static_cast<std::size_t>(x);
    f.state[at] = f.criterion.start(f.relevance[at]);
  }
  const FamilyRun run{request, sink};
  ScoredCandidate first;
  for (int64_t x = 0; x < f.m; ++x) offer(first, f.relevance[static_cast<std::size_t>(x)], x);
  bool stop = false;
  first = run.global_best(first, stop);
  if (const int64_t x = run.held(f, first.index); x >= 0) f.picked[static_cast<std::size_t>(x)] = 1;
  stop = !run.deliver(first.index, first.score);
  if (stop && peers == nullptr) return RankEnd::stopped;
  if (lazy) return lazy_steps(f, run, first.index, stop);
  return full_sweep(f, *pool, run, first.index, stop);
}

}  // namespace mrmr::detail
