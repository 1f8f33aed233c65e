// Features of any number of levels: how a reader hands them to the engine.
//
// A feature of L levels (1 to kMaxFeatureLevels) takes the values
// 0 .. L - 1. A dataset whose features all have at most two levels is held
// as before (dataset.h: row f of the matrix is feature f, one bit per
// sample). Otherwise feature f is held as max(1, L - 1) bit planes, rows
// plane_start[f] .. plane_start[f + 1] - 1 of the matrix: plane k - 1 has
// the bit of a sample set when its value is k (level 0 is what no plane
// marks).
//
// A reader calls allocate_leveled_dataset once with every feature's level
// count, then store_feature_codes once per feature (in any order, from any
// number of threads, each feature from one thread).
#pragma once

#include <cstdint>
#include <span>

#include "estimate/dataset.h"
#include "mrmr/limits.h"

namespace mrmr::detail {

// Allocates the labels and the planes for `samples` samples and
// level_counts.size() features of level_counts[f] levels each (1 to
// kMaxFeatureLevels). When every count is at most 2, the dataset is the
// binary one of allocate_dataset. False as allocate_dataset is.
bool allocate_leveled_dataset(Dataset& dataset, int64_t samples,
                              std::span<const uint16_t> level_counts);

// Stores feature f from its values, codes[s] for sample s, each below the
// feature's level count; every padding bit of its rows is left 0.
void store_feature_codes(Dataset& dataset, int64_t feature, const uint8_t* codes);

// The level count of a feature (2 for every feature of a binary dataset).
int feature_levels(const Dataset& dataset, int64_t feature);

// The value of a feature for a sample.
int feature_code(const Dataset& dataset, int64_t feature, int64_t sample);

// True when some feature has more than two levels.
inline bool has_leveled_features(const Dataset& dataset) {
  return !dataset.level_counts.empty();
}

}  // namespace mrmr::detail
