#include "select/lazy_steps.h"

#include <algorithm>
#include <new>

#include "select/score_bound.h"

namespace mrmr::detail {

namespace {

// Candidates met per turn of the walk down the relevance order.
constexpr int64_t kWalkRun = 64;
// Batches are cut into groups of this many candidates, one chunk each.
constexpr int64_t kGroup = 16;
// The relevance order is extended by at least this many entries at a time.
constexpr int64_t kSortedGrowth = 4096;
// Candidates whose bounds one worker computes at a time when they are met at
// once.
constexpr int64_t kMeetChunk = 2048;
// Meeting this many candidates costs about as much as one pair estimate.
constexpr int64_t kWalksPerEstimate = 16;
// A picked candidate's terms.
constexpr int32_t kPicked = -1;

// Which of two candidates is met first: the higher relevance, ties to the
// lower row index.
bool met_before(const CandidateState& a, const CandidateState& b) {
  return a.relevance > b.relevance || (a.relevance == b.relevance && a.feature < b.feature);
}

// Heap order: the top is the highest bound, ties to the lower row index, as
// the picks break them.
bool queued_below(const LazySteps::Bounded& a, const LazySteps::Bounded& b) {
  return a.bound < b.bound || (a.bound == b.bound && a.feature > b.feature);
}

// Brings the candidates at `positions` (at most kGroup) up to date with the
// first `picked` picks and returns the best of them. The scoring loop adds one
// pick's estimates to a contiguous run of records: the group is copied,
// ordered by the picks its sums hold, so that those missing pick p are a
// prefix of the copy, and for each missing pick in order the loop runs over
// that prefix. The loop's last run, with every candidate in it, scores them
// all by the criterion of `picked` picks.
ScoredCandidate bring_up_to_date(const LazySteps::Run& run, int32_t picked,
                                 const int32_t* positions, int64_t count) {
  std::vector<CandidateState>& candidates = *run.candidates;
  CandidateState group[kGroup] = {};
  for (int64_t i = 0; i < count; ++i) group[i] = candidates[static_cast<std::size_t>(positions[i])];
  std::sort(group, group + count,
            [](const CandidateState& a, const CandidateState& b) { return a.terms < b.terms; });
  ScoredCandidate best;
  if (count == 0) return best;
  int64_t missing = 0;  // candidates whose sums lack pick p: a prefix of the group
  for (int32_t p = group[0].terms; p < picked; ++p) {
    while (missing < count && group[missing].terms <= p) ++missing;
    const PickedRow& pick = (*run.picks)[static_cast<std::size_t>(p)];
    const LevelColumn* column = run.shared != nullptr ? run.shared->column_of(pick.row) : nullptr;
    const StepInput input{run.rows,       group,          pick.row,
                          pick.ones,      pick.marginals, static_cast<float>(p + 1),
                          run.criterion,  run.kernel,     run.log_two,
                          column};
    best = score_candidates(input, 0, missing);
  }
  // Any that were up to date already.
  for (int64_t i = missing; i < count; ++i) {
    offer(best,
          criterion_score(run.criterion, group[i].relevance, group[i].redundancy,
                          static_cast<float>(picked)),
          group[i].feature);
  }
  // The records, matched by feature, back where they stand.
  for (int64_t i = 0; i < count; ++i) {
    CandidateState& record = candidates[static_cast<std::size_t>(positions[i])];
    for (int64_t j = 0; j < count; ++j) {
      if (group[j].feature == record.feature) {
        record.redundancy = group[j].redundancy;
        break;
      }
    }
    record.terms = picked;
  }
  return best;
}

}  // namespace

void LazySteps::hand_over(const Run& run, int64_t last_pick) {
  std::vector<CandidateState>& candidates = *run.candidates;
  std::size_t kept = 0;
  for (const CandidateState& c : candidates) {
    if (c.terms != kPicked || c.feature == last_pick) candidates[kept++] = c;
  }
  candidates.resize(kept);
  // Everything but the last pick, in groups, on the workers.
  const auto picked = static_cast<int32_t>(run.picks->size());
  const auto total = static_cast<int64_t>(candidates.size());
  std::vector<int32_t>& positions = scored_;  // room for every candidate
  positions.clear();
  for (int64_t p = 0; p < total; ++p) {
    const CandidateState& c = candidates[static_cast<std::size_t>(p)];
    if (c.feature != last_pick && c.terms < picked) positions.push_back(static_cast<int32_t>(p));
  }
  const auto count = static_cast<int64_t>(positions.size());
  if (run.pair_estimates != nullptr) {
    for (const int32_t p : positions) {
      *run.pair_estimates += picked - candidates[static_cast<std::size_t>(p)].terms;
    }
  }
  run.pool->run(
      [&](int32_t, int64_t group) {
        const int64_t first = group * kGroup;
        bring_up_to_date(run, picked, positions.data() + first, std::min(kGroup, count - first));
      },
      (count + kGroup - 1) / kGroup);
}

void LazySteps::score_batch(const Run& run, ScoredCandidate& best, int32_t& best_position) {
  const auto count = static_cast<int64_t>(batch_.size());
  if (count == 0) return;
  std::vector<CandidateState>& candidates = *run.candidates;
  const auto picked = static_cast<int32_t>(run.picks->size());
  int64_t estimates = 0;
  for (const int32_t position : batch_) {
    estimates += picked - candidates[static_cast<std::size_t>(position)].terms;
  }
  if (run.pair_estimates != nullptr) *run.pair_estimates += estimates;
  step_work_ += estimates;
  total_estimates_ += estimates;
  // Candidates equally far behind side by side: a group then needs the same
  // picks, and each pick's row is read once for the whole group.
  std::sort(batch_.begin(), batch_.end(), [&](int32_t a, int32_t b) {
    return candidates[static_cast<std::size_t>(a)].terms < candidates[static_cast<std::size_t>(b)].terms;
  });
  const int64_t groups = (count + kGroup - 1) / kGroup;
  run.pool->run(
      [&](int32_t, int64_t group) {
        const int64_t first = group * kGroup;
        group_best_[static_cast<std::size_t>(group)] =
            bring_up_to_date(run, picked, batch_.data() + first, std::min(kGroup, count - first));
      },
      groups);
  const ScoredCandidate before = best;
  for (int64_t g = 0; g < groups; ++g) merge_best(best, group_best_[static_cast<std::size_t>(g)]);
  if (best.index != before.index) {
    for (const int32_t position : batch_) {
      if (candidates[static_cast<std::size_t>(position)].feature == best.index) {
        best_position = position;
        break;
      }
    }
  }
  scored_.insert(scored_.end(), batch_.begin(), batch_.end());
}

void LazySteps::keep_seeds(const Run& run, int32_t pick_position) {
  const std::vector<CandidateState>& candidates = *run.candidates;
  const auto selected_count = static_cast<float>(run.picks->size());
  // The queue is done with: it holds the scores while the best are chosen.
  std::vector<Bounded>& ranked = queue_;
  ranked.clear();
  for (const int32_t position : scored_) {
    if (position == pick_position) continue;
    const CandidateState& c = candidates[static_cast<std::size_t>(position)];
    ranked.push_back(
        {criterion_score(run.criterion, c.relevance, c.redundancy, selected_count), c.feature,
         position});
  }
  const auto keep = std::min<std::size_t>(ranked.size(), static_cast<std::size_t>(batch_limit_));
  const auto higher = [](const Bounded& a, const Bounded& b) { return queued_below(b, a); };
  std::nth_element(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep),
                   ranked.end(), higher);
  seeds_.clear();
  for (std::size_t i = 0; i < keep; ++i) seeds_.push_back(ranked[i].position);
}

bool LazySteps::prepare(int64_t candidate_total, int32_t worker_count) {
  // Enough candidates per batch to give every worker a group or two; the
  // picks do not depend on it, only how many estimates a step makes.
  batch_limit_ = static_cast<int32_t>(std::clamp<int64_t>(2 * kGroup * worker_count, kGroup, 4096));
  try {
    queue_.reserve(static_cast<std::size_t>(candidate_total));
    scored_.reserve(static_cast<std::size_t>(candidate_total));
    batch_.reserve(static_cast<std::size_t>(batch_limit_));
    seeds_.reserve(static_cast<std::size_t>(batch_limit_));
    group_best_.resize(static_cast<std::size_t>((batch_limit_ + kGroup - 1) / kGroup));
    kept_.resize(static_cast<std::size_t>(candidate_total / kMeetChunk + 1));
  } catch (const std::bad_alloc&) {
    return false;
  }
  sorted_ = 0;
  best_position_ = -1;
  seeds_.clear();
  total_estimates_ = 0;
  return true;
}

void LazySteps::sort_up_to(std::vector<CandidateState>& candidates, int64_t length) {
  const auto total = static_cast<int64_t>(candidates.size());
  if (length <= sorted_) return;
  const int64_t end = std::min(total, std::max({length, sorted_ + kSortedGrowth, 2 * sorted_}));
  const auto begin = candidates.begin() + sorted_;
  std::nth_element(begin, candidates.begin() + (end - 1), candidates.end(), met_before);
  std::sort(begin, candidates.begin() + end, met_before);
  sorted_ = end;
}

int64_t LazySteps::meet_at_once(const Run& run, const ScoredCandidate& best) {
  std::vector<CandidateState>& candidates = *run.candidates;
  const auto total = static_cast<int64_t>(candidates.size());
  const auto picked = static_cast<int32_t>(run.picks->size());
  const auto selected_count = static_cast<float>(picked);
  const float any_sum = lowest_sum(0.0f, picked, run.term_floor);
  const auto may_win = [&](const CandidateState& c) {
    return score_bound(run.criterion, c.relevance, any_sum, selected_count) >= best.score;
  };
  // The relevance order far enough to hold every candidate that may win:
  // those are a prefix of it, since the bound grows with the relevance.
  while (sorted_ < total && may_win(candidates[static_cast<std::size_t>(sorted_ - 1)])) {
    sort_up_to(candidates, sorted_ + 1);
  }
  const auto end = static_cast<int64_t>(
      std::partition_point(candidates.begin(), candidates.begin() + sorted_, may_win) -
      candidates.begin());
  // Each chunk keeps its candidates that beat the best so far at the start of
  // its own stretch of the queue; the stretches are then closed up.
  const int64_t chunks = (end + kMeetChunk - 1) / kMeetChunk;
  queue_.resize(static_cast<std::size_t>(end));
  run.pool->run(
      [&](int32_t, int64_t chunk) {
        const int64_t first = chunk * kMeetChunk;
        const int64_t last = std::min(end, first + kMeetChunk);
        int64_t kept = first;
        for (int64_t p = first; p < last; ++p) {
          const CandidateState& c = candidates[static_cast<std::size_t>(p)];
          if (c.terms == kPicked || c.terms == picked) continue;
          const float bound =
              score_bound(run.criterion, c.relevance,
                          lowest_sum(c.redundancy, picked - c.terms, run.term_floor),
                          selected_count);
          if (beats(bound, c.feature, best)) {
            queue_[static_cast<std::size_t>(kept++)] = {bound, c.feature, static_cast<int32_t>(p)};
          }
        }
        kept_[static_cast<std::size_t>(chunk)] = kept - first;
      },
      chunks);
  std::size_t size = 0;
  for (int64_t chunk = 0; chunk < chunks; ++chunk) {
    const auto first = static_cast<std::size_t>(chunk * kMeetChunk);
    const auto kept = static_cast<std::size_t>(kept_[static_cast<std::size_t>(chunk)]);
    std::copy(queue_.begin() + static_cast<std::ptrdiff_t>(first),
              queue_.begin() + static_cast<std::ptrdiff_t>(first + kept),
              queue_.begin() + static_cast<std::ptrdiff_t>(size));
    size += kept;
  }
  queue_.resize(size);
  std::make_heap(queue_.begin(), queue_.end(), queued_below);
  step_work_ += end / kWalksPerEstimate;
  return end;
}

void LazySteps::begin(const Run& run, int64_t held_first) {
  std::vector<CandidateState>& candidates = *run.candidates;
  if (candidates.empty()) return;
  sort_up_to(candidates, 1);
  // The first pick is the most relevant feature, ties to the lowest row
  // index: the head of the relevance order of the block that holds it.
  if (held_first >= 0) candidates.front().terms = kPicked;
}

ScoredCandidate LazySteps::step(const Run& run) {
  std::vector<CandidateState>& candidates = *run.candidates;
  const auto total = static_cast<int64_t>(candidates.size());
  const auto picked = static_cast<int32_t>(run.picks->size());
  const auto selected_count = static_cast<float>(picked);
  // The lowest sum of `picked` estimates: with it, the bound of a candidate
  // bounds every candidate of no greater relevance, whatever its sum.
  const float any_sum = lowest_sum(0.0f, picked, run.term_floor);
  const auto bound_of_any = [&](const CandidateState& c) {
    return score_bound(run.criterion, c.relevance, any_sum, selected_count);
  };

  ScoredCandidate best;
  int32_t best_position = -1;
  step_work_ = 0;
  // The runners-up of the last step first: they are likely near the top
  // again, and a high best score from the start keeps the queue short.
  batch_.clear();
  for (const int32_t position : seeds_) {
    if (candidates[static_cast<std::size_t>(position)].terms != kPicked) batch_.push_back(position);
  }
  scored_.clear();
  score_batch(run, best, best_position);
  int64_t walked = 0;  // candidates met, in relevance order
  queue_.clear();
  if (best.index >= 0) walked = meet_at_once(run, best);
  for (;;) {
    // A queue whose top cannot win holds nothing that can.
    if (!queue_.empty() && !beats(queue_.front().bound, queue_.front().feature, best)) {
      queue_.clear();
    }
    bool walk_open = false;
    float next_bound = 0.0f;
    if (walked < total) {
      sort_up_to(candidates, walked + 1);
      next_bound = bound_of_any(candidates[static_cast<std::size_t>(walked)]);
      walk_open = best.index < 0 || next_bound >= best.score;
    }
    if (!walk_open && queue_.empty()) break;

    if (walk_open && (queue_.empty() || next_bound >= queue_.front().bound)) {
      // Meet more candidates: some not yet met may rank above the queue's top.
      const int64_t end = std::min(total, walked + kWalkRun);
      sort_up_to(candidates, end);
      for (; walked < end; ++walked) {
        const CandidateState& c = candidates[static_cast<std::size_t>(walked)];
        if (best.index >= 0 && !(bound_of_any(c) >= best.score)) break;
        if (c.terms == kPicked || c.terms == picked) continue;  // picked, or scored already
        const float sum_floor =
            lowest_sum(c.redundancy, picked - c.terms, run.term_floor);
        const float bound = score_bound(run.criterion, c.relevance, sum_floor, selected_count);
        if (!beats(bound, c.feature, best)) continue;
        queue_.push_back({bound, c.feature, static_cast<int32_t>(walked)});
        std::push_heap(queue_.begin(), queue_.end(), queued_below);
      }
      continue;
    }

    // Score the candidates with the highest bounds.
    batch_.clear();
    while (!queue_.empty() && static_cast<int32_t>(batch_.size()) < batch_limit_ &&
           beats(queue_.front().bound, queue_.front().feature, best)) {
      std::pop_heap(queue_.begin(), queue_.end(), queued_below);
      batch_.push_back(queue_.back().position);
      queue_.pop_back();
    }
    score_batch(run, best, best_position);
  }
  step_work_ += walked / kWalksPerEstimate;
  best_position_ = best_position;
  return best;
}

void LazySteps::settle(const Run& run, bool picked) {
  // A best that another block beat stays the first to score next time.
  keep_seeds(run, picked ? best_position_ : -1);
  if (picked && best_position_ >= 0) {
    (*run.candidates)[static_cast<std::size_t>(best_position_)].terms = kPicked;
  }
}

}  // namespace mrmr::detail
