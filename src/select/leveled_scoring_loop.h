// The candidate-scoring loop of a dataset with features of more than two
// levels, written once and built per instruction set by the files that
// include it (scoring_kernel_*.cpp), as candidate_scoring_loop.h is: the
// AND-popcounts (Count::count) of each candidate's planes with the pick's,
// then the estimates of a batch of candidates of the same level count, one
// lane each, every lane performing the operations of cell_terms.h in cell
// order with the logarithm Log::lanes. So each lane gets the bits of
// leveled_mutual_information. Tables of more than kBatchCells cells cost
// mostly their AND-popcounts; they are estimated one at a time, their sums
// by the estimator itself.
//
// Everything here has internal linkage, as in binary_mutual_information_lanes.h.
#pragma once

#include <cstdint>
#include <cstring>

#include "estimate/binary_mutual_information_lanes.h"
#include "estimate/cell_terms.h"
#include "estimate/joint_counts.h"
#include "mrmr/limits.h"
#include "select/criteria.h"
#include "select/leveled_scoring.h"
#include "select/scored_candidate.h"

namespace mrmr::detail {

namespace leveled_scoring_detail {
namespace {

using namespace binary_lanes_detail;

inline constexpr int64_t kBatchCells = 256;

// The AND-popcounts of every plane of the pick (planes 1 .. levels - 1)
// with each of `rows`: out[(x - 1) * stride + r] for plane x and row r.
// Eight rows at a time where Count gives a counter of eight (as
// candidate_scoring_loop.h uses it); out has room for whole groups of eight.
template <class Count>
inline void count_planes(const LevelColumn& pick, int64_t words, const uint64_t* const* rows,
                         int64_t row_count, int64_t stride, int32_t* out) {
  for (int32_t x = 1; x < pick.levels; ++x) {
    const uint64_t* plane = joint_counts_detail::value_plane(pick, x, words);
    int32_t* counts = out + (x - 1) * stride;
    if constexpr (requires { typename Count::EightRows; }) {
      const typename Count::EightRows eight(plane, words);
      for (int64_t r = 0; r < row_count; r += 8) eight.count(rows + r, counts + r);
    } else {
      for (int64_t r = 0; r < row_count; ++r) {
        counts[r] = static_cast<int32_t>(Count::count(plane, rows[r], words));
      }
    }
  }
}

// The estimates of `count` (1 to kLanes) candidates, all of `levels`
// levels, against the pick, in lanes 0 .. count - 1.
template <class Count, class Log>
inline FloatLanes estimate_batch(const FeatureRows& rows, const LevelColumn& pick,
                                 const CandidateState* batch, int count, int32_t levels) {
  const LevelEstimator& estimator = rows.levels->estimator;
  const int64_t words = estimator.words;
  const int32_t l1 = pick.levels;
  const int64_t cells = static_cast<int64_t>(l1) * levels;
  // The candidates' planes, a run of levels - 1 per candidate (padded to a
  // whole group of eight with the last), and their counts with the pick's.
  // A pick of one level has no plane, and a pick of two levels or more
  // leaves at most kBatchCells / 2 - 1 planes to a candidate.
  LevelColumn columns[kLanes];
  const uint64_t* planes[kLanes * kBatchCells / 2 + 8];
  alignas(64) int32_t both[kLanes * kBatchCells + 8];
  const int64_t per_candidate = levels - 1;
  int64_t row_count = 0;
  for (int i = 0; i < count; ++i) {
    columns[i] = level_column(rows, batch[i].feature);
    for (int32_t y = 1; y < levels && l1 > 1; ++y) {
      planes[row_count++] = joint_counts_detail::value_plane(columns[i], y, words);
    }
  }
  const int64_t stride = (row_count + 7) / 8 * 8;
  for (int64_t r = row_count; r < stride; ++r) planes[r] = planes[row_count - 1];
  count_planes<Count>(pick, words, planes, row_count, stride, both);
  // Cell-major, a lane per candidate; each lane's marginals by value.
  alignas(64) int32_t joint[kBatchCells * kLanes];
  alignas(64) float second[kBatchCells * kLanes];
  for (int i = 0; i < kLanes; ++i) {
    if (i < count) {
      const int32_t* mine = both + i * per_candidate;
      joint_counts_detail::count_joint_cells(
          [&](int32_t x, int32_t y) { return mine[(x - 1) * stride + (y - 1)]; }, pick,
          columns[i], joint + i, kLanes);
      for (int32_t y = 0; y < levels; ++y) second[y * kLanes + i] = columns[i].marginals[y];
    } else {
      // A lane with no candidate: every cell empty, its value not used.
      for (int64_t c = 0; c < cells; ++c) joint[c * kLanes + i] = 0;
      for (int32_t y = 0; y < levels; ++y) second[y * kLanes + i] = 1.0f;
    }
  }
  const float nf = sample_total(estimator.sample_count);
  FloatLanes sum = {};
  for (int32_t y = 0; y < levels; ++y) {
    FloatLanes py;
    std::memcpy(&py, second + y * kLanes, sizeof py);
    for (int32_t x = 0; x < l1; ++x) {
      IntLanes counts;
      std::memcpy(&counts, joint + (static_cast<int64_t>(y) * l1 + x) * kLanes, sizeof counts);
      const IntLanes used = counts > 0;
      const FloatLanes p = __builtin_convertvector(counts, FloatLanes) / nf;
      // An empty cell adds nothing; its lane takes the logarithm of 1.
      const FloatLanes q = select(used, (p / pick.marginals[x]) / py, broadcast(1.0f));
      const FloatLanes logs = Log::lanes(q);
      sum = select(used, sum + logs * p, sum);
    }
  }
  return sum / estimator.log_two;
}

// The estimate of one candidate of a large table against the pick; room
// holds joint_table_room(largest level count) counts.
template <class Count>
inline float estimate_table(const FeatureRows& rows, const LevelColumn& pick,
                            const LevelColumn& candidate, int32_t* room) {
  const LevelEstimator& estimator = rows.levels->estimator;
  const int64_t words = estimator.words;
  const int32_t levels = candidate.levels;
  const uint64_t* planes[kMaxFeatureLevels + 8];
  int64_t row_count = 0;
  for (int32_t y = 1; y < levels && pick.levels > 1; ++y) {
    planes[row_count++] = joint_counts_detail::value_plane(candidate, y, words);
  }
  const int64_t stride = (row_count + 7) / 8 * 8;
  for (int64_t r = row_count; r < stride; ++r) planes[r] = planes[row_count - 1];
  int32_t* joint = room;
  int32_t* both = room + static_cast<int64_t>(pick.levels) * levels;
  count_planes<Count>(pick, words, planes, row_count, stride, both);
  joint_counts_detail::count_joint_cells(
      [&](int32_t x, int32_t y) { return both[(x - 1) * stride + (y - 1)]; }, pick, candidate,
      joint, 1);
  return joint_mutual_information(estimator, pick, candidate, joint);
}

template <class Count, class Log>
ScoredCandidate score_leveled_range(const StepInput& step, int64_t first, int64_t last) {
  const FeatureRows& rows = step.rows;
  const LeveledRows& levels = *rows.levels;
  const LevelColumn pick = step.last_column != nullptr
                               ? *step.last_column
                               : level_column(rows, pick_feature(rows, step.last_row));
  ScoredCandidate best;
  const auto score = [&](CandidateState& candidate, float estimate) {
    candidate.redundancy = candidate.redundancy + estimate;
    offer(best,
          criterion_score(step.criterion, candidate.relevance, candidate.redundancy,
                          step.selected_count),
          candidate.feature);
  };
  int32_t* joint = nullptr;
  for (int64_t j = first; j < last;) {
    CandidateState* batch = step.candidates + j;
    const int32_t l2 = levels.level_counts[static_cast<std::size_t>(batch[0].feature)];
    if (static_cast<int64_t>(pick.levels) * l2 > kBatchCells) {
      if (joint == nullptr) joint = levels.joint_tables->take();
      score(batch[0],
            estimate_table<Count>(rows, pick, level_column(rows, batch[0].feature), joint));
      ++j;
      continue;
    }
    // The run of candidates of the same level count, up to a batch.
    int count = 1;
    while (count < kLanes && j + count < last &&
           levels.level_counts[static_cast<std::size_t>(batch[count].feature)] == l2) {
      ++count;
    }
    const FloatLanes estimates = estimate_batch<Count, Log>(rows, pick, batch, count, l2);
    for (int i = 0; i < count; ++i) score(batch[i], estimates[i]);
    j += count;
  }
  if (joint != nullptr) levels.joint_tables->give_back(joint);
  return best;
}

}  // namespace
}  // namespace leveled_scoring_detail

}  // namespace mrmr::detail
