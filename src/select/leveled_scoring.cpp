/*
 * Lends joint-count tables to scoring calls, maps features of several levels to their bit planes
 * and back, and fills the per-value tables along with the relevance. prepare() must succeed before
 * take(), and each table taken must be given back, since take() spins until one is free.
 */
#include "select/leveled_scoring.h"

#include <algorithm>
#include <new>

#include "estimate/feature_levels.h"

namespace mrmr::detail {

bool JointTables::prepare(int32_t tables, int64_t cells) {
  try {
    // 20 cells give a stride of 32 counts; give_back() divides by the same stride.
    stride_ = (cells + 15) / 16 * 16;  // whole cache lines apart
    cells_.assign(static_cast<std::size_t>(stride_ * tables), 0);
    busy_ = std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(tables));
  } catch (const std::bad_alloc&) {
    return false;
  }
  tables_ = tables;
  for (int32_t t = 0; t < tables; ++t) busy_[static_cast<std::size_t>(t)].store(false);
  return true;
}

int32_t* JointTables::take() {
  // No more callers estimate at once than there are tables, so one is free.
  for (int32_t t = 0;; t = t + 1 == tables_ ? 0 : t + 1) {
    std::atomic<bool>& busy = busy_[static_cast<std::size_t>(t)];
    // The plain load passes over a busy table without writing its flag; the exchange settles a
    // race between two callers. Acquire pairs with the release in give_back(), so the last
    // holder's writes are finished. The old counts are not cleared.
    if (!busy.load(std::memory_order_relaxed) && !busy.exchange(true, std::memory_order_acquire)) {
      return cells_.data() + stride_ * t;
    }
  }
}

void JointTables::give_back(int32_t* table) {
  const int64_t t = (table - cells_.data()) / stride_;
  busy_[static_cast<std::size_t>(t)].store(false, std::memory_order_release);
}

int32_t most_levels(const Dataset& dataset) {
  int32_t most = 1;
  for (int64_t f = 0; f < dataset.feature_count; ++f) most = std::max(most, feature_levels(dataset, f));
  return most;
}

const uint64_t* pick_row(const FeatureRows& rows, int64_t feature) {
  if (rows.levels == nullptr) return feature_row(rows, feature);
  return rows.words + rows.levels->plane_start[static_cast<std::size_t>(feature)] * rows.words_per_row;
}

int64_t pick_feature(const FeatureRows& rows, const uint64_t* row) {
  const LeveledRows& levels = *rows.levels;
  const int64_t plane = (row - rows.words) / rows.words_per_row;
  const int64_t* starts = levels.plane_start;
  // With starts 0, 2, 3, plane 2 gives index 2 - 1 = feature 1. Among equal starts the last is
  // taken, as a feature of one level has no plane.
  return std::upper_bound(starts, starts + levels.feature_count + 1, plane) - starts - 1;
}

void summarise_leveled_features(const FeatureRows& rows, const ClassLayout& layout, int64_t first,
                                int64_t last, float* relevance, int32_t* counts, float* marginals,
                                int64_t* class_ones) {
  const LeveledRows& levels = *rows.levels;
  for (int64_t f = first; f < last; ++f) {
    const auto at = static_cast<std::size_t>(f);
    // A feature has one more value than planes, hence the added f: three levels fill entries 0 to
    // 2, and the next feature, from plane 2, starts at 3.
    const int64_t entry = levels.plane_start[at] + f;
    const LevelColumn column = level_column(rows, f);
    // Must precede the relevance, as column points into these same tables.
    count_levels(levels.estimator, column.planes, column.levels, counts + entry, marginals + entry);
    relevance[at] =
        leveled_class_mutual_information(levels.estimator, layout, column, class_ones);
  }
}

}  // namespace mrmr::detail
