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

ScoredCandidate score_candidates(const StepInput& step, int64_t first, int64_t last) {
  constexpr int kBatch = kMutualInformationBatch;
  ScoredCandidate best;
  const int64_t n = step.rows.sample_count;
  const int64_t words = step.rows.words_per_row;
  const uint64_t* last_row = step.last_row;
  const int64_t last_ones = step.last_ones;
  const BinaryMarginals last_marginals = step.last_marginals;
  for (int64_t j = first; j < last; j += kBatch) {
    const int count = static_cast<int>(std::min<int64_t>(kBatch, last - j));
    CandidateState* batch = step.candidates + j;
    int64_t ones[kBatch];
    BinaryMarginals marginals[kBatch];
    int64_t both[kBatch];
    float mi[kBatch];
    for (int i = 0; i < count; ++i) {
      ones[i] = batch[i].ones;
      marginals[i] = batch[i].marginals;
      both[i] = and_popcount(last_row, feature_row(step.rows, batch[i].feature), words);
    }
    binary_mutual_information_batch(n, last_ones, last_marginals, ones, marginals, both, count,
                                    mi);
    for (int i = 0; i < count; ++i) {
      CandidateState& candidate = batch[i];
      const float sum = candidate.redundancy + mi[i];
      candidate.redundancy = sum;
      offer(best, criterion_score(step.criterion, candidate.relevance, sum, step.selected_count),
            candidate.feature);
    }
  }
  return best;
}

}  // namespace mrmr::detail
