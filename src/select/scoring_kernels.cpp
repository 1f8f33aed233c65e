/*
 * Fills the feature summaries for one range of the relevance pass, reducing each bit row to counts
 * and deriving marginals and relevance from them.
 */
#include "select/scoring_kernels.h"

#include "select/scoring_dispatch.h"

namespace mrmr::detail {

void summarise_features(const FeatureRows& rows, const ClassLayout& layout, int64_t first,
                        int64_t last, const FeatureSummary& summary, int64_t* class_ones,
                        const ScoringKernel& kernel) {
  const int64_t n = rows.sample_count;
  for (int64_t f = first; f < last; ++f) {
    const uint64_t* row = feature_row(rows, f);
    const int64_t ones = kernel.popcount(row, rows.words_per_row);
    // class_ones is scratch space reused from feature to feature, so this count must come before
    // the relevance that reads it.
    count_class_ones(kernel.and_popcount, layout, row, ones, class_ones);
    summary.ones[f] = ones;
    summary.marginals[f] = binary_marginals(ones, n);
    summary.relevance[f] = class_mutual_information(
        n, layout.class_total, layout.class_sizes.data(), class_ones, ones, kernel.log_lanes);
  }
}

}  // namespace mrmr::detail
