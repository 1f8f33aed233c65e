// The scoring of a dataset with features of more than two levels: its
// relevance pass and its candidate-scoring loop, over the bit planes of
// estimate/feature_levels.h with the estimator of
// estimate/leveled_mutual_information.h. Its loop (leveled_scoring_loop.h,
// one per kernel set) is chosen once per ranking in place of the binary
// one (scoring_dispatch.h) and goes through
// the same StepInput, so the full sweep, the step chains and the lazy steps
// serve both kinds of dataset alike.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "estimate/class_counts.h"
#include "estimate/dataset.h"
#include "estimate/leveled_mutual_information.h"
#include "select/scoring_kernels.h"

namespace mrmr::detail {

// Room for the joint table of one estimate for every worker that may be
// estimating at once: a scoring call takes a free table and gives it back.
class JointTables {
 public:
  // Sets aside `tables` tables of `cells` counts; false when that memory
  // cannot be had.
  bool prepare(int32_t tables, int64_t cells);
  int32_t* take();
  void give_back(int32_t* table);

 private:
  std::vector<int32_t> cells_;
  std::unique_ptr<std::atomic<bool>[]> busy_;
  int32_t tables_ = 0;
  int64_t stride_ = 0;
};

// What the scoring of a leveled dataset reads besides its planes.
struct LeveledRows {
  const uint16_t* level_counts;  // per feature
  const int64_t* plane_start;    // per feature, and the plane total after the last
  int64_t feature_count;
  // Per feature, from entry plane_start[f] + f on: its samples per value and
  // their marginals (filled by the relevance pass).
  const int32_t* counts;
  const float* marginals;
  LevelEstimator estimator;
  JointTables* joint_tables;
};

// The entries of the per-value tables of a dataset (counts, marginals).
inline int64_t level_entries(const Dataset& dataset) {
  return dataset.features.feature_count + dataset.feature_count;
}

// The largest level count of the dataset's features.
int32_t most_levels(const Dataset& dataset);

// The room of a joint table (JointTables) for features of at most `levels`
// levels: its cells, and the counts of every pair of planes, a row of whole
// groups of eight per plane of the pick.
inline int64_t joint_table_room(int64_t levels) {
  return levels * levels + levels * ((levels + 7) / 8 * 8);
}

inline LevelColumn level_column(const FeatureRows& rows, int64_t feature) {
  const LeveledRows& levels = *rows.levels;
  const auto f = static_cast<std::size_t>(feature);
  const int64_t entry = levels.plane_start[f] + feature;
  return {rows.words + levels.plane_start[f] * rows.words_per_row, levels.level_counts[f],
          levels.counts + entry, levels.marginals + entry};
}

// The row a pick is scored against: the feature's row, or its first plane.
const uint64_t* pick_row(const FeatureRows& rows, int64_t feature);
// The feature of a leveled dataset whose first plane is `row`.
int64_t pick_feature(const FeatureRows& rows, const uint64_t* row);

// Relevance of features [first, last) of a leveled dataset, their samples
// per value and marginals written into counts and marginals (the tables of
// LeveledRows); class_ones is the worker's room for 2 x layout.class_total.
void summarise_leveled_features(const FeatureRows& rows, const ClassLayout& layout, int64_t first,
                                int64_t last, float* relevance, int32_t* counts, float* marginals,
                                int64_t* class_ones);


}  // namespace mrmr::detail
