#include "distributed/feature_partition.h"

#include <algorithm>

namespace mrmr::detail {

FeaturePartition partition_features(int64_t feature_total, const std::vector<int32_t>& weights) {
  int64_t weight_total = 0;
  for (const int32_t w : weights) weight_total += w;
  FeaturePartition partition;
  partition.starts.reserve(weights.size() + 1);
  int64_t weight_before = 0;
  for (const int32_t w : weights) {
    // feature_total and weight_total are below 2^31: the product fits.
    partition.starts.push_back(feature_total * weight_before / weight_total);
    weight_before += w;
  }
  partition.starts.push_back(feature_total);
  return partition;
}

int32_t feature_owner(const FeaturePartition& partition, int64_t feature) {
  // The last block that starts at or before the feature; empty blocks start
  // where the next one does, so this is the one that holds it.
  const auto after = std::upper_bound(partition.starts.begin(), partition.starts.end(), feature);
  return static_cast<int32_t>(after - partition.starts.begin()) - 1;
}

}  // namespace mrmr::detail
