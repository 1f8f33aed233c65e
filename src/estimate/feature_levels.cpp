/*
 * Lays out features as bit planes, fills them from value codes and reads single values back.
 * Allocation turns the level counts into plane_start, which storing and reading use to find a
 * feature's rows. An empty level_counts is what selects the one-row-per-feature layout in each
 * function, so it is cleared both for a binary dataset and when the leveled allocation fails.
 */
#include "estimate/feature_levels.h"

#include <algorithm>
#include <cstring>

#include "estimate/bit_rows.h"

namespace mrmr::detail {

namespace {

// A one-level feature still gets a plane, which stays all 0, so the rows are never fewer than the
// features, as the allocation demands.
int64_t planes_of(int levels) { return std::max(1, levels - 1); }

}  // namespace

bool allocate_leveled_dataset(Dataset& dataset, int64_t samples,
                              std::span<const uint16_t> level_counts) {
  const auto features = static_cast<int64_t>(level_counts.size());
  bool leveled = false;
  int64_t rows = 0;
  for (const uint16_t levels : level_counts) {
    if (levels < 1 || levels > kMaxFeatureLevels) return false;
    leveled = leveled || levels > 2;
    rows += planes_of(levels);
  }
  if (!leveled) {
    dataset.level_counts.clear();
    dataset.plane_start.clear();
    return allocate_dataset(dataset, samples, features);
  }
  try {
    dataset.level_counts.assign(level_counts.begin(), level_counts.end());
    dataset.plane_start.resize(static_cast<std::size_t>(features) + 1);
  } catch (const std::bad_alloc&) {
    dataset.level_counts.clear();
    dataset.plane_start.clear();
    return false;
  }
  // Running sum of the plane counts: levels 3, 1, 2 take 2, 1 and 1 planes and give plane_start 0,
  // 2, 3, 4. The extra last entry lets plane_start[f + 1] end the last feature too.
  int64_t start = 0;
  for (int64_t f = 0; f < features; ++f) {
    dataset.plane_start[static_cast<std::size_t>(f)] = start;
    start += planes_of(level_counts[static_cast<std::size_t>(f)]);
  }
  dataset.plane_start[static_cast<std::size_t>(features)] = start;
  if (!allocate_leveled_rows(dataset, samples, features, rows)) {
    dataset.level_counts.clear();
    dataset.plane_start.clear();
    return false;
  }
  return true;
}

void store_feature_codes(Dataset& dataset, int64_t feature, const uint8_t* codes) {
  const int64_t n = dataset.sample_count;
  const int64_t words = dataset.features.words_per_row;
  if (!has_leveled_features(dataset)) {
    uint64_t* row = dataset.features.row(feature);
    // The matrix comes uninitialised and the loop only ORs bits in, so the row is cleared first,
    // padding included.
    std::memset(row, 0, static_cast<std::size_t>(words) * sizeof(uint64_t));
    for (int64_t s = 0; s < n; ++s) row[s / kBitsPerWord] |= placed_bit(codes[s] & 1u, s);
    return;
  }
  const auto f = static_cast<std::size_t>(feature);
  const int64_t first = dataset.plane_start[f];
  const int64_t planes = dataset.plane_start[f + 1] - first;
  uint64_t* base = dataset.features.row(first);
  std::memset(base, 0, static_cast<std::size_t>(words * planes) * sizeof(uint64_t));
  for (int64_t s = 0; s < n; ++s) {
    const int code = codes[s];
    // Value 0 sets no bit. With 4 words per row, code 3 of sample 70 goes to word 2 * 4 + 1 = 9
    // from the feature's first plane.
    if (code > 0) base[(code - 1) * words + s / kBitsPerWord] |= sample_bit(s);
  }
}

int feature_levels(const Dataset& dataset, int64_t feature) {
  // One-level features also answer 2 here, because a binary dataset keeps no level counts.
  if (!has_leveled_features(dataset)) return 2;
  return dataset.level_counts[static_cast<std::size_t>(feature)];
}

int feature_code(const Dataset& dataset, int64_t feature, int64_t sample) {
  if (!has_leveled_features(dataset)) {
    return sample_value(dataset.features.row(feature), sample) ? 1 : 0;
  }
  const auto f = static_cast<std::size_t>(feature);
  // A sample has its bit in at most one plane of a feature, so the first hit settles the value.
  for (int64_t plane = dataset.plane_start[f]; plane < dataset.plane_start[f + 1]; ++plane) {
    if (sample_value(dataset.features.row(plane), sample)) {
      return static_cast<int>(plane - dataset.plane_start[f]) + 1;
    }
  }
  return 0;
}

}  // namespace mrmr::detail
