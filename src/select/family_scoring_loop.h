// The batched pair terms of the family criteria (family_pair_terms.h),
// written once and built per instruction set by the files that include it
// (scoring_kernel_*.cpp), as candidate_scoring_loop.h is: for a batch of
// kLanes pairs, the AND-popcounts of each candidate's row with the pick's
// row and with the pick's rows of each class but the last (Count::count),
// then the cells of every pair in lanes and their terms with the logarithm
// Log::lanes, one cell at a time in the estimator's order.
//
// For binary X and W and C classes the cells n(x, w, a) come from
// n(1, 1, a) (the AND-popcounts, the last class from |X AND W|) and the
// counts per value and class of each column:
//   n(0, 1, a) = n_W(1, a) - n(1, 1, a)
//   n(1, 0, a) = n_X(1, a) - n(1, 1, a)
//   n(0, 0, a) = n_X(0, a) - n(0, 1, a)
// the integers three_way_information.cpp counts. Each lane then performs its
// float operations: p = count / N, for I(X,W;Y) the term p * log((p / p(a))
// / p(x, w)), for H(X,W,Y) p * log p ((p / 1) / 1 there), each added to the
// sum where the count is above 0, in the order of the joint value x + 2w and
// then the class; a joint value with no sample has only empty cells, which
// the estimator skips as a whole. I(W;X) is the four cells of
// leveled_mutual_information with the pick as the first column.
//
// Everything here has internal linkage, as in binary_mutual_information_lanes.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "estimate/binary_mutual_information_lanes.h"
#include "select/family_pair_terms.h"

namespace mrmr::detail {

namespace family_scoring_detail {
namespace {

using namespace binary_lanes_detail;

template <class T, class Lanes>
inline Lanes load_lanes(const T (&values)[kLanes]) {
  Lanes lanes;
  std::memcpy(&lanes, values, sizeof lanes);
  return lanes;
}

// The sum of the terms of one cell into `sum` where its count is above 0:
// p * log(q) with the lanes of no sample taking the logarithm of 1.
template <class Log>
inline FloatLanes add_cell(FloatLanes sum, IntLanes count, FloatLanes p, FloatLanes q) {
  const IntLanes used = count > 0;
  const FloatLanes log_q = Log::lanes(select(used, q, broadcast(1.0f)));
  return select(used, sum + log_q * p, sum);
}

inline FloatLanes probabilities(IntLanes count, float nf) {
  return __builtin_convertvector(count, FloatLanes) / nf;
}

// I(W;X) of the batch: the cells (w, x) = (0, 0), (1, 0), (0, 1), (1, 1).
template <class Log>
inline FloatLanes redundancy_lanes(const FamilyFeatures& f, const FamilyPair* lane_pairs,
                                   IntLanes both) {
  int32_t x_ones[kLanes];
  int32_t w_ones[kLanes];
  float x_margin[2][kLanes];
  float w_margin[2][kLanes];
  for (int i = 0; i < kLanes; ++i) {
    const int64_t x = lane_pairs[i].candidate;
    const FamilyPick& w = *lane_pairs[i].pick;
    x_ones[i] = f.value_counts[2 * x + 1];
    w_ones[i] = w.ones;
    x_margin[0][i] = f.marginals[2 * x];
    x_margin[1][i] = f.marginals[2 * x + 1];
    w_margin[0][i] = w.marginals.zero;
    w_margin[1][i] = w.marginals.one;
  }
  const auto n = static_cast<int32_t>(f.sample_count);
  const float nf = static_cast<float>(n);
  const IntLanes xs = load_lanes<int32_t, IntLanes>(x_ones);
  const IntLanes ws = load_lanes<int32_t, IntLanes>(w_ones);
  const IntLanes cells[4] = {(n - ws) - xs + both, ws - both, xs - both, both};
  FloatLanes sum = {};
  for (int cell = 0; cell < 4; ++cell) {
    const FloatLanes pw = load_lanes<float, FloatLanes>(w_margin[cell % 2]);
    const FloatLanes px = load_lanes<float, FloatLanes>(x_margin[cell / 2]);
    const FloatLanes p = probabilities(cells[cell], nf);
    sum = add_cell<Log>(sum, cells[cell], p, (p / pw) / px);
  }
  return sum / f.log_two;
}

struct JointLanes {
  FloatLanes relevance;
  FloatLanes entropy;
};

// I(X,W;Y) and H(X,W,Y) of the batch for kClasses classes (0: any number,
// f.class_total, up to kMostBatchClasses). shared[0] holds |X AND W|,
// shared[1 + a] |X AND W AND class a|.
template <int kClasses, class Log>
inline JointLanes joint_lanes(const FamilyFeatures& f, const FamilyPair* lane_pairs,
                              const int32_t (*shared)[kLanes]) {
  constexpr auto kRoom = static_cast<std::size_t>(kClasses > 0 ? kClasses : kMostBatchClasses);
  const int k = kClasses > 0 ? kClasses : f.class_total;
  // cells[g][a]: joint value g = x + 2w, class a.
  IntLanes cells[4][kRoom];
  {
    int32_t x_zero[kRoom][kLanes];
    int32_t x_one[kRoom][kLanes];
    int32_t w_one[kRoom][kLanes];
    for (int i = 0; i < kLanes; ++i) {
      const int64_t* x_counts = f.class_counts + 2 * lane_pairs[i].candidate * k;
      const int64_t* w_counts = lane_pairs[i].pick->class_counts + k;
      for (int a = 0; a < k; ++a) {
        x_zero[a][i] = static_cast<int32_t>(x_counts[a]);
        x_one[a][i] = static_cast<int32_t>(x_counts[k + a]);
        w_one[a][i] = static_cast<int32_t>(w_counts[a]);
      }
    }
    IntLanes last = load_lanes<int32_t, IntLanes>(shared[0]);
    for (int a = 0; a < k; ++a) {
      IntLanes both_of_class;
      if (a + 1 < k) {
        both_of_class = load_lanes<int32_t, IntLanes>(shared[1 + a]);
        last = last - both_of_class;
      } else {
        both_of_class = last;
      }
      const IntLanes zero_one = load_lanes<int32_t, IntLanes>(w_one[a]) - both_of_class;
      cells[3][a] = both_of_class;
      cells[2][a] = zero_one;
      cells[1][a] = load_lanes<int32_t, IntLanes>(x_one[a]) - both_of_class;
      cells[0][a] = load_lanes<int32_t, IntLanes>(x_zero[a]) - zero_one;
    }
  }
  // Read once: a logarithm may call the platform's logf, after which
  // anything read through f would be read again.
  const float nf = static_cast<float>(static_cast<int32_t>(f.sample_count));
  const bool relevance = f.joint_relevance;
  const bool with_entropy = f.joint_entropy;
  float class_probability[kRoom];
  for (int a = 0; a < k; ++a) class_probability[a] = f.class_probability[a];
  FloatLanes information = {};
  FloatLanes entropy = {};
  for (int g = 0; g < 4; ++g) {
    IntLanes joint = {};
    for (int a = 0; a < k; ++a) joint = joint + cells[g][a];
    const FloatLanes p_joint = probabilities(joint, nf);
    for (int a = 0; a < k; ++a) {
      const FloatLanes p = probabilities(cells[g][a], nf);
      if (relevance) {
        information = add_cell<Log>(information, cells[g][a], p,
                                    (p / class_probability[a]) / p_joint);
      }
      if (with_entropy) entropy = add_cell<Log>(entropy, cells[g][a], p, p);
    }
  }
  const float log_two = f.log_two;
  return {information / log_two, -entropy / log_two};
}

// The AND-popcounts of eight pairs from lane `lane` on: shared[r][lane + i]
// = |X_i AND row r of pick_i|, row 0 the pick's row, row 1 + a its row of
// class a. Where the eight share their pick and Count gives a counter of
// eight rows (as candidate_scoring_loop.h uses it), eight rows at a time;
// where it gives one of eight against two (Count::TwoRows), the eight are
// read once for two of the pick's rows at a time (its row and its first
// class row, for two classes).
template <class Count>
inline void count_group(const FamilyFeatures& f, const FamilyPair* group, int rows,
                        int32_t (*shared)[kLanes], int lane) {
  const int64_t words = f.words_per_row;
  const FamilyPick* pick = group[0].pick;
  const uint64_t* x_rows[8];
  bool one_pick = true;
  for (int i = 0; i < 8; ++i) {
    x_rows[i] = f.words + group[i].candidate * words;
    one_pick = one_pick && group[i].pick == pick;
  }
  const auto pick_row = [&](const FamilyPick& w, int r) {
    return r == 0 ? w.row : w.class_rows + (r - 1) * words;
  };
  if constexpr (requires { typename Count::EightRows; }) {
    if (one_pick) {
      int r = 0;
      if constexpr (requires { typename Count::TwoRows; }) {
        for (; r + 2 <= rows; r += 2) {
          const typename Count::TwoRows two(pick_row(*pick, r), pick_row(*pick, r + 1), words);
          two.count(x_rows, shared[r] + lane, shared[r + 1] + lane);
        }
      }
      for (; r < rows; ++r) {
        const typename Count::EightRows eight(pick_row(*pick, r), words);
        eight.count(x_rows, shared[r] + lane);
      }
      return;
    }
  }
  for (int i = 0; i < 8; ++i) {
    for (int r = 0; r < rows; ++r) {
      shared[r][lane + i] =
          static_cast<int32_t>(Count::count(x_rows[i], pick_row(*group[i].pick, r), words));
    }
  }
}

// The terms of pairs[0 .. count) (1 to kLanes of them), lanes past count
// repeating the last pair.
template <int kClasses, class Count, class Log>
inline void terms_batch(const FamilyFeatures& f, const FamilyPair* pairs, int count,
                        PairTerms* out) {
  FamilyPair lane_pairs[kLanes];
  for (int i = 0; i < kLanes; ++i) lane_pairs[i] = pairs[std::min(i, count - 1)];
  const int k = kClasses > 0 ? kClasses : f.class_total;
  const int rows = f.joint_relevance || f.joint_entropy ? k : 1;
  constexpr auto kRoom = static_cast<std::size_t>(kClasses > 0 ? kClasses : kMostBatchClasses);
  alignas(64) int32_t shared[kRoom][kLanes];
  for (int i = 0; i < kLanes; i += 8) count_group<Count>(f, lane_pairs + i, rows, shared, i);
  FloatLanes redundancy = {};
  if (f.redundancy) {
    redundancy = redundancy_lanes<Log>(f, lane_pairs, load_lanes<int32_t, IntLanes>(shared[0]));
  }
  JointLanes joint = {};
  if (f.joint_relevance || f.joint_entropy) joint = joint_lanes<kClasses, Log>(f, lane_pairs, shared);
  for (int i = 0; i < count; ++i) {
    out[i] = {redundancy[i], f.joint_relevance ? joint.relevance[i] : 0.0f,
              f.joint_entropy ? joint.entropy[i] : 0.0f, 0.0f};
  }
}

template <int kClasses, class Count, class Log>
inline void terms_of_classes(const FamilyFeatures& f, const FamilyPair* pairs, int count,
                             PairTerms* out) {
  for (int i = 0; i < count; i += kLanes) {
    terms_batch<kClasses, Count, Log>(f, pairs + i, std::min(kLanes, count - i), out + i);
  }
}

template <class Count, class Log>
void family_pair_terms(const FamilyFeatures& f, const FamilyPair* pairs, int count,
                       PairTerms* out) {
  switch (f.class_total) {
    case 1:
      return terms_of_classes<1, Count, Log>(f, pairs, count, out);
    case 2:
      return terms_of_classes<2, Count, Log>(f, pairs, count, out);
    default:
      return terms_of_classes<0, Count, Log>(f, pairs, count, out);
  }
}

}  // namespace
}  // namespace family_scoring_detail

}  // namespace mrmr::detail
