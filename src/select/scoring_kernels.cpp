#include "select/scoring_kernels.h"

#include "estimate/and_popcount.h"

namespace mrmr::detail {

void summarise_features(const FeatureRows& rows, const ClassLayout& layout, int64_t first,
                        int64_t last, const FeatureSummary& summary, int64_t* class_ones,
                        LogLanesFunction log_lanes) {
  const int64_t n = rows.sample_count;
  for (int64_t f = first; f < last; ++f) {
    const uint64_t* row = feature_row(rows, f);
    const int64_t ones = popcount_row(row, rows.words_per_row);
    count_class_ones(layout, row, ones, class_ones);
    summary.ones[f] = ones;
    summary.marginals[f] = binary_marginals(ones, n);
    summary.relevance[f] = class_mutual_information(
        n, layout.class_total, layout.class_sizes.data(), class_ones, ones, log_lanes);
  }
}

}  // namespace mrmr::detail
