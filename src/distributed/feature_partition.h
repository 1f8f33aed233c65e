// How the features are shared out among the processes of a distributed run:
// process r holds the contiguous block starts[r] .. starts[r + 1] - 1, in
// process order, sized in proportion to the process's weight (its threads),
// so that every process has about the same work in each step.
#pragma once

#include <cstdint>
#include <vector>

namespace mrmr::detail {

struct FeaturePartition {
  std::vector<int64_t> starts;  // one per process and one more: 0 ... feature_total
};

// Blocks for weights[r] >= 1 (their sum at most 2^31); a block may be empty
// when there are more processes than features.
FeaturePartition partition_features(int64_t feature_total, const std::vector<int32_t>& weights);

// The process that holds feature f, 0 <= f < feature_total.
int32_t feature_owner(const FeaturePartition& partition, int64_t feature);

}  // namespace mrmr::detail
