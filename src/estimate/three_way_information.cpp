/*
 * Counts samples by candidate value x, pick value w and class from ANDed bit planes, and sums
 * those cells into a joint relevance and, on request, a joint entropy. Value 0 of either column is
 * not counted from a plane: its cells are what the other values leave of a known total. The
 * per-column class counts and a prepared ThreeWayRoom must therefore exist before the terms are
 * computed. The room's buffers are overwritten by each computation, so concurrent ones need
 * separate rooms.
 */
#include "estimate/three_way_information.h"

#include <algorithm>

#include "estimate/cell_terms.h"
#include "estimate/joint_counts.h"

namespace mrmr::detail {

namespace {

// Up to this many cells the counts of every value w above 0 are kept
// between the two passes; beyond it the second pass counts them again.
constexpr int64_t kKeptCells = int64_t{1} << 16;

}  // namespace

// Fills levels * class_total entries, value major. Row 0 starts as the class sizes and loses each
// other value's ones: sizes 6, 4 with rows 2, 1 and 1, 3 leave 3, 0 for value 0.
void count_value_classes(const LevelEstimator& estimator, const ClassLayout& layout,
                         const LevelColumn& column, int64_t* counts) {
  const int32_t k = layout.class_total;
  for (int32_t a = 0; a < k; ++a) counts[a] = layout.class_sizes[static_cast<std::size_t>(a)];
  for (int32_t v = 1; v < column.levels; ++v) {
    int64_t* of_value = counts + static_cast<int64_t>(v) * k;
    count_class_ones(estimator.and_popcount, layout,
                     joint_counts_detail::value_plane(column, v, estimator.words), column.counts[v],
                     of_value);
    for (int32_t a = 0; a < k; ++a) counts[a] -= of_value[a];
  }
}

// levels must cover both columns later used with this room. With 5 levels and 2 classes a column
// has 10 cells and all 40 are kept; with 200 levels the 79600 cells exceed kKeptCells, so cells
// holds a single column of 400.
void ThreeWayRoom::prepare(const ClassLayout& layout, int64_t words, int32_t levels) {
  const auto k = static_cast<int64_t>(layout.class_total);
  const int64_t column = static_cast<int64_t>(levels) * k;
  const int64_t every = column * std::max(1, levels - 1);
  both_row.assign(static_cast<std::size_t>(words), 0);
  candidate.assign(static_cast<std::size_t>(column), 0);
  cells.assign(static_cast<std::size_t>(every <= kKeptCells ? every : column), 0);
  pairs.assign(static_cast<std::size_t>(column), 0);
  class_probability.resize(static_cast<std::size_t>(k));
  const float nf = sample_total(layout.sample_count);
  for (int64_t a = 0; a < k; ++a) {
    class_probability[static_cast<std::size_t>(a)] =
        probability(layout.class_sizes[static_cast<std::size_t>(a)], nf);
  }
}

namespace {

// The column of joint value w (above 0): n(x, w, a) at column[x * C + a].
void count_column(const LevelEstimator& estimator, const ClassLayout& layout,
                  const LevelColumn& x, const LevelColumn& w, int32_t value,
                  const int64_t* pick_counts, uint64_t* both_row, int64_t* column) {
  using joint_counts_detail::value_plane;
  const int32_t k = layout.class_total;
  const int64_t words = estimator.words;
  const int64_t* pick = pick_counts + static_cast<int64_t>(value) * k;
  // Row x = 0 starts as the pick's class counts at this value of w; the loop below takes away the
  // samples with x above 0.
  for (int32_t a = 0; a < k; ++a) column[a] = pick[a];
  const uint64_t* w_plane = value_plane(w, value, words);
  for (int32_t v = 1; v < x.levels; ++v) {
    const uint64_t* x_plane = value_plane(x, v, words);
    for (int64_t i = 0; i < words; ++i) both_row[i] = x_plane[i] & w_plane[i];
    int64_t* cell = column + static_cast<int64_t>(v) * k;
    // ANDing the row with itself leaves it unchanged, so this popcount is the row's number of
    // ones.
    count_class_ones(estimator.and_popcount, layout, both_row,
                     estimator.and_popcount(both_row, both_row, words), cell);
    for (int32_t a = 0; a < k; ++a) column[a] -= cell[a];
  }
}

// Adds the cells of one joint column in order, x major, class minor.
void add_column(const int64_t* column, int32_t x_levels, int32_t k, const float* class_probability,
                float nf, bool entropy, CellTerms& information, CellTerms& entropy_terms) {
  for (int32_t v = 0; v < x_levels; ++v) {
    const int64_t* cell = column + static_cast<int64_t>(v) * k;
    int64_t joint = 0;
    for (int32_t a = 0; a < k; ++a) joint += cell[a];
    // A pair (x, w) without samples has only zero cells, so skipping it loses nothing and no term
    // is formed with a zero joint count.
    if (joint == 0) continue;
    const float p_joint = probability(joint, nf);
    for (int32_t a = 0; a < k; ++a) information.add(cell[a], class_probability[a], p_joint);
    if (entropy) {
      for (int32_t a = 0; a < k; ++a) entropy_terms.add(cell[a], 1.0f, 1.0f);
    }
  }
}

}  // namespace

// candidate_counts and pick_counts are laid out as count_value_classes writes them, for x and w
// respectively. Two passes are needed because the column of w = 0 is added first but is known only
// once all the others have been counted; this fixes the order of the floating-point sums whether
// or not the columns are kept.
ThreeWayTerms three_way_terms(const LevelEstimator& estimator, const ClassLayout& layout,
                              const LevelColumn& x, const LevelColumn& w,
                              const int64_t* candidate_counts, const int64_t* pick_counts,
                              bool entropy, ThreeWayRoom& room) {
  const int32_t k = layout.class_total;
  const int64_t column_cells = static_cast<int64_t>(x.levels) * k;
  // Judged by the room's actual size, so a room of 400 cells still keeps everything for 50 x
  // levels, 5 w levels and 2 classes (100 * 4), but not for 200 x levels and 3 w levels (400 * 2).
  const bool kept = column_cells * std::max(1, w.levels - 1) <= static_cast<int64_t>(room.cells.size());
  // The first pass: every column of w above 0, their sums per x and class.
  int64_t* sums = room.pairs.data();
  std::fill(sums, sums + column_cells, 0);
  for (int32_t value = 1; value < w.levels; ++value) {
    // Shifted by one because w = 0 has its own buffer, pairs. When columns are not kept, each one
    // overwrites the last after being added to sums.
    int64_t* column = room.cells.data() + (kept ? (value - 1) * column_cells : 0);
    count_column(estimator, layout, x, w, value, pick_counts, room.both_row.data(), column);
    for (int64_t c = 0; c < column_cells; ++c) sums[c] += column[c];
  }
  // The column of w = 0 is what the other columns leave of x's counts.
  for (int64_t c = 0; c < column_cells; ++c) sums[c] = candidate_counts[c] - sums[c];
  const float nf = sample_total(estimator.sample_count);
  const float* class_probability = room.class_probability.data();
  CellTerms information(estimator.sample_count, estimator.log_lanes);
  CellTerms entropy_terms(estimator.sample_count, estimator.log_lanes);
  add_column(sums, x.levels, k, class_probability, nf, entropy, information, entropy_terms);
  for (int32_t value = 1; value < w.levels; ++value) {
    int64_t* column = room.cells.data() + (kept ? (value - 1) * column_cells : 0);
    if (!kept) {
      // The first pass left only the last column here, so this one is counted afresh from the same
      // inputs and gives the same cells.
      count_column(estimator, layout, x, w, value, pick_counts, room.both_row.data(), column);
    }
    add_column(column, x.levels, k, class_probability, nf, entropy, information, entropy_terms);
  }
  const float joint_relevance = information.sum() / estimator.log_two;
  const float joint_entropy = entropy ? -entropy_terms.sum() / estimator.log_two : 0.0f;
  return {joint_relevance, joint_entropy};
}

}  // namespace mrmr::detail
