#include "select/scoring_kernels.h"

#include <algorithm>

#include "estimate/and_popcount.h"

namespace mrmr::detail {

void summarise_features(const FeatureRows& rows, const ClassLayout& layout, int64_t first,
                        int64_t last, const FeatureSummary& summary, int64_t* class_ones) {
  const int64_t n = rows.sample_count;
  for (int64_t f = first; f < last; ++f) {
    const uint64_t* row = feature_row(rows, f);
    const int64_t ones = popcount_row(row, rows.words_per_row);
    count_class_ones(layout, row, ones, class_ones);
    summary.ones[f] = ones;
    summary.marginals[f] = binary_marginals(ones, n);
    summary.relevance[f] = class_mutual_information(n, layout.class_total,
                                                    layout.class_sizes.data(), class_ones, ones);
  }
}

namespace {

// Brings a group of at most kMutualInformationBatch candidates up to date,
// pick by pick: the candidates that miss a pick are scored against it side
// by side, so a group of equally stale candidates (the full sweep's) is one
// batch of estimates per missing pick.
void bring_up_to_date(const StepInput& step, CandidateState* const* group, int count,
                      ScoredCandidate& best) {
  constexpr int kBatch = kMutualInformationBatch;
  const int64_t n = step.rows.sample_count;
  const int64_t words = step.rows.words_per_row;
  const int32_t picked = step.pick_count;
  int32_t oldest = picked;
  for (int i = 0; i < count; ++i) oldest = std::min(oldest, group[i]->terms);
  for (int32_t p = oldest; p < picked; ++p) {
    const PickedRow& pick = step.picks[p];
    CandidateState* lane[kBatch];
    int64_t ones[kBatch];
    BinaryMarginals marginals[kBatch];
    int64_t both[kBatch];
    float mi[kBatch];
    int lanes = 0;
    for (int i = 0; i < count; ++i) {
      CandidateState* candidate = group[i];
      if (candidate->terms > p) continue;
      lane[lanes] = candidate;
      ones[lanes] = candidate->ones;
      marginals[lanes] = candidate->marginals;
      both[lanes] = and_popcount(pick.row, feature_row(step.rows, candidate->feature), words);
      ++lanes;
    }
    binary_mutual_information_batch(n, pick.ones, pick.marginals, ones, marginals, both, lanes,
                                    mi);
    for (int l = 0; l < lanes; ++l) lane[l]->redundancy = lane[l]->redundancy + mi[l];
  }
  const auto selected_count = static_cast<float>(picked);
  for (int i = 0; i < count; ++i) {
    CandidateState& candidate = *group[i];
    candidate.terms = picked;
    offer(best,
          criterion_score(step.criterion, candidate.relevance, candidate.redundancy,
                          selected_count),
          candidate.feature);
  }
}

}  // namespace

ScoredCandidate score_candidates(const StepInput& step, int64_t first, int64_t last) {
  constexpr int kBatch = kMutualInformationBatch;
  ScoredCandidate best;
  CandidateState* group[kBatch];
  for (int64_t j = first; j < last; j += kBatch) {
    const int count = static_cast<int>(std::min<int64_t>(kBatch, last - j));
    for (int i = 0; i < count; ++i) group[i] = step.candidates + j + i;
    bring_up_to_date(step, group, count, best);
  }
  return best;
}

ScoredCandidate score_listed(const StepInput& step, const int32_t* positions, int64_t count) {
  constexpr int kBatch = kMutualInformationBatch;
  ScoredCandidate best;
  CandidateState* group[kBatch];
  for (int64_t j = 0; j < count; j += kBatch) {
    const int size = static_cast<int>(std::min<int64_t>(kBatch, count - j));
    for (int i = 0; i < size; ++i) group[i] = step.candidates + positions[j + i];
    bring_up_to_date(step, group, size, best);
  }
  return best;
}

}  // namespace mrmr::detail
