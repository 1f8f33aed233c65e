// The candidate-scoring loop of a selection step, written once and built per
// instruction set by the files that include it (scoring_kernel_*.cpp): the
// AND-popcounts of a batch of candidates against the last pick, the mutual
// information of the batch as lane operations, each candidate's redundancy
// sum, its criterion score and the best of the range. The including file
// gives the AND-popcount (Count::count(a, b, words)) and the logarithm (Log::
// lanes) as types.
//
// Everything here has internal linkage, as in binary_mutual_information_lanes.h.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "estimate/binary_mutual_information_lanes.h"
#include "select/criteria.h"
#include "select/scored_candidate.h"
#include "select/scoring_kernels.h"

namespace mrmr::detail {

namespace candidate_scoring_detail {
namespace {

using namespace binary_lanes_detail;

// Whether any lane is not 0: the halves or-ed together down to one word.
inline bool any_lane(IntLanes lanes) {
  using Words = uint64_t __attribute__((vector_size(sizeof(IntLanes))));
  const auto words = reinterpret_cast<Words>(lanes);
  uint64_t any;
  if constexpr (sizeof(IntLanes) == 64) {
    const auto four = __builtin_shufflevector(words, words, 0, 1, 2, 3) |
                      __builtin_shufflevector(words, words, 4, 5, 6, 7);
    const auto two = __builtin_shufflevector(four, four, 0, 1) |
                     __builtin_shufflevector(four, four, 2, 3);
    any = two[0] | two[1];
  } else {
    uint64_t each[sizeof(IntLanes) / sizeof(uint64_t)];
    std::memcpy(each, &lanes, sizeof each);
    any = 0;
    for (const uint64_t word : each) any |= word;
  }
  return any != 0;
}

// A record is eight 32-bit words (feature, relevance, redundancy, terms,
// ones as two words, the marginals of 0 and 1), so a batch's records
// transpose into its lanes; ones fits the low word, which comes first on a
// little-endian machine.
inline constexpr bool kRecordsTranspose = (kLanes == 8 || kLanes == 16) &&
                                          sizeof(CandidateState) == 8 * sizeof(int32_t) &&
                                          std::endian::native == std::endian::little;

// Eight 32-bit words: a record, or a field of eight records.
using EightWords = int32_t __attribute__((vector_size(32)));
// Records are read into vectors by memcpy: the list's records are aligned to
// 8 bytes only, and a vector type's own alignment cannot be lowered in every
// compiler (clang keeps 32 or 64 bytes whatever the typedef says). The copy
// is one unaligned load.

// The fields of a full batch's records as lanes.
struct RecordColumns {
  IntLanes relevance;
  IntLanes redundancy;
  IntLanes ones;
  IntLanes zero;
  IntLanes one;
};

// The record columns of the two functions below are RecordColumns, given as
// a parameter so that each build makes only the one of its lane count.

// Eight records by 256-bit shuffles.
template <class Columns>
inline Columns eight_record_columns(const CandidateState* batch) {
  EightWords r[8];
  for (int i = 0; i < 8; ++i) std::memcpy(&r[i], batch + i, sizeof r[i]);
  // Words w of rows 2i and 2i + 1 side by side, per half.
  EightWords t[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = __builtin_shufflevector(r[2 * i], r[2 * i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[2 * i + 1] = __builtin_shufflevector(r[2 * i], r[2 * i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  // u[c] holds word c of rows 0 to 3 and word c + 4 of them; v the same for
  // rows 4 to 7.
  EightWords u[4];
  EightWords v[4];
  for (int h = 0; h < 2; ++h) {
    EightWords* out = h == 0 ? u : v;
    const EightWords* in = t + 4 * h;
    out[0] = __builtin_shufflevector(in[0], in[2], 0, 1, 8, 9, 4, 5, 12, 13);
    out[1] = __builtin_shufflevector(in[0], in[2], 2, 3, 10, 11, 6, 7, 14, 15);
    out[2] = __builtin_shufflevector(in[1], in[3], 0, 1, 8, 9, 4, 5, 12, 13);
    out[3] = __builtin_shufflevector(in[1], in[3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  return Columns{__builtin_shufflevector(u[1], v[1], 0, 1, 2, 3, 8, 9, 10, 11),
                 __builtin_shufflevector(u[2], v[2], 0, 1, 2, 3, 8, 9, 10, 11),
                 __builtin_shufflevector(u[0], v[0], 4, 5, 6, 7, 12, 13, 14, 15),
                 __builtin_shufflevector(u[2], v[2], 4, 5, 6, 7, 12, 13, 14, 15),
                 __builtin_shufflevector(u[3], v[3], 4, 5, 6, 7, 12, 13, 14, 15)};
}

// Sixteen records by 512-bit shuffles: the records read two to a register;
// from each pair of registers (four records) one register of their
// relevance, redundancy, ones and zero marginals, a block of four lanes
// each, and one of their one marginals; then those blocks transposed.
template <class Columns>
inline Columns sixteen_record_columns(const CandidateState* batch) {
  using Words = int32_t __attribute__((vector_size(64)));
  Words four[4];  // words 1, 2, 4 and 6 of records 4p to 4p + 3
  Words sevens[4];  // word 7 of records 4p to 4p + 3 in block p
  for (int p = 0; p < 4; ++p) {
    Words a;
    Words b;
    std::memcpy(&a, batch + 4 * p, sizeof a);
    std::memcpy(&b, batch + 4 * p + 2, sizeof b);
    four[p] = __builtin_shufflevector(a, b, 1, 9, 17, 25, 2, 10, 18, 26, 4, 12, 20, 28, 6, 14, 22,
                                      30);
    sevens[p] =
        __builtin_shufflevector(a, b, 7, 15, 23, 31, 7, 15, 23, 31, 7, 15, 23, 31, 7, 15, 23, 31);
  }
  // Blocks 0 and 1 (and 2 and 3) of two registers side by side.
  const Words low01 = __builtin_shufflevector(four[0], four[1], 0, 1, 2, 3, 4, 5, 6, 7, 16, 17,
                                              18, 19, 20, 21, 22, 23);
  const Words high01 = __builtin_shufflevector(four[0], four[1], 8, 9, 10, 11, 12, 13, 14, 15, 24,
                                               25, 26, 27, 28, 29, 30, 31);
  const Words low23 = __builtin_shufflevector(four[2], four[3], 0, 1, 2, 3, 4, 5, 6, 7, 16, 17,
                                              18, 19, 20, 21, 22, 23);
  const Words high23 = __builtin_shufflevector(four[2], four[3], 8, 9, 10, 11, 12, 13, 14, 15, 24,
                                               25, 26, 27, 28, 29, 30, 31);
  // Blocks 0 and 2 of each of two such, or blocks 1 and 3.
  const auto even_blocks = [](Words x, Words y) {
    return __builtin_shufflevector(x, y, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27);
  };
  const auto odd_blocks = [](Words x, Words y) {
    return __builtin_shufflevector(x, y, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30,
                                   31);
  };
  const Words sevens01 = __builtin_shufflevector(sevens[0], sevens[1], 0, 1, 2, 3, 20, 21, 22, 23,
                                                 0, 1, 2, 3, 20, 21, 22, 23);
  const Words sevens23 = __builtin_shufflevector(sevens[2], sevens[3], 8, 9, 10, 11, 28, 29, 30,
                                                 31, 8, 9, 10, 11, 28, 29, 30, 31);
  return Columns{even_blocks(low01, low23), odd_blocks(low01, low23),
                 even_blocks(high01, high23), odd_blocks(high01, high23),
                 __builtin_shufflevector(sevens01, sevens23, 0, 1, 2, 3, 4, 5, 6, 7, 24, 25, 26,
                                         27, 28, 29, 30, 31)};
}

// What every batch of a step shares.
struct StepConstants {
  FeatureRows rows;
  const uint64_t* last_row;
  int32_t last_ones;
  BinaryMarginals last_marginals;
  float log_two;
  float selected_count;
  Criterion criterion;
};

// Scores the `count` candidates from `batch` on (all kLanes of them when
// kFull) and offers them to best in their order.
template <bool kFull, class Log>
inline void score_batch(const StepConstants& step, CandidateState* batch, const int32_t* both,
                        int count, ScoredCandidate& best) {
  SecondColumns columns;
  FloatLanes redundancy;
  FloatLanes relevance;
  if constexpr (kFull && kRecordsTranspose) {
    // The batch's records are rows of eight words: their columns are the
    // lanes, by shuffles instead of a store and a load per field.
    RecordColumns fields;
    if constexpr (kLanes == 16) {
      fields = sixteen_record_columns<RecordColumns>(batch);
    } else {
      fields = eight_record_columns<RecordColumns>(batch);
    }
    columns.ones = fields.ones;
    columns.zero = reinterpret_cast<FloatLanes>(fields.zero);
    columns.one = reinterpret_cast<FloatLanes>(fields.one);
    redundancy = reinterpret_cast<FloatLanes>(fields.redundancy);
    relevance = reinterpret_cast<FloatLanes>(fields.relevance);
  } else {
    // The fields of the batch's records side by side, then as lanes.
    alignas(32) int32_t ones[kLanes];
    alignas(32) float zero[kLanes];
    alignas(32) float one[kLanes];
    alignas(32) float redundancy_sum[kLanes];
    alignas(32) float relevance_of[kLanes];
    for (int i = 0; i < kLanes; ++i) {
      const bool used = kFull || i < count;
      const CandidateState& candidate = batch[used ? i : 0];
      // A lane with no candidate: see SecondColumns.
      ones[i] = used ? static_cast<int32_t>(candidate.ones) : 0;
      zero[i] = used ? candidate.marginals.zero : 1.0f;
      one[i] = used ? candidate.marginals.one : 1.0f;
      redundancy_sum[i] = used ? candidate.redundancy : 0.0f;
      relevance_of[i] = used ? candidate.relevance : 0.0f;
    }
    std::memcpy(&columns.ones, ones, sizeof ones);
    std::memcpy(&columns.zero, zero, sizeof zero);
    std::memcpy(&columns.one, one, sizeof one);
    std::memcpy(&redundancy, redundancy_sum, sizeof redundancy);
    std::memcpy(&relevance, relevance_of, sizeof relevance);
  }
  std::memcpy(&columns.both, both, sizeof columns.both);
  const FloatLanes mi = binary_mutual_information_lanes<Log>(
      static_cast<int32_t>(step.rows.sample_count), step.last_ones, step.last_marginals, columns,
      step.log_two);
  redundancy = redundancy + mi;
  // The criteria of criteria.h, lane by lane.
  const FloatLanes mean = redundancy / step.selected_count;
  FloatLanes score;
  if (step.criterion == Criterion::mid) {
    score = relevance - mean;
  } else {
    const DoubleLanes denominator = __builtin_convertvector(mean, DoubleLanes) + 0.01;
    score = __builtin_convertvector(__builtin_convertvector(relevance, DoubleLanes) / denominator,
                                    FloatLanes);
  }
  for (int i = 0; i < (kFull ? kLanes : count); ++i) batch[i].redundancy = redundancy[i];
  // Most batches hold no candidate that can beat the best so far (its score
  // or more): one comparison of all lanes settles them.
  if (kFull && best.index >= 0 && !any_lane(score >= best.score)) return;
  for (int i = 0; i < (kFull ? kLanes : count); ++i) offer(best, score[i], batch[i].feature);
}

// Candidates are taken in blocks of a few batches: first the AND-popcounts
// of the whole block, which stream through the rows, then the arithmetic of
// each batch, whose long dependency chains overlap from batch to batch.
// Blocks of 128 measured 1 to 3% faster than of 64 at N = 256 to 4000, and
// of 256 no faster again (with eight lanes).
inline constexpr int kBlock = 128;
static_assert(kBlock % kLanes == 0 && kBlock % 8 == 0);
static_assert(kWidestBatch % kLanes == 0);

// The AND-popcounts of a block's candidates with the last pick: eight rows
// at a time where Count gives a counter of eight (Count::EightRows, made
// once per range from the last pick's row), else one row at a time.
template <class Count>
class BlockCounts {
 public:
  explicit BlockCounts(const StepConstants& step) : step_(step), eight_(make_eight(step)) {}

  void count(const CandidateState* block, int count, int32_t* both) const {
    if constexpr (kByEight) {
      // A group's lanes past the block's end count a candidate again; the
      // caller clears them.
      for (int i = 0; i < count; i += 8) {
        const uint64_t* rows[8];
        for (int c = 0; c < 8; ++c) {
          rows[c] = feature_row(step_.rows, block[std::min(i + c, count - 1)].feature);
        }
        eight_.count(rows, both + i);
      }
    } else {
      for (int i = 0; i < count; ++i) {
        both[i] = static_cast<int32_t>(Count::count(
            step_.last_row, feature_row(step_.rows, block[i].feature), step_.rows.words_per_row));
      }
    }
  }

 private:
  struct NoCounter {};
  template <class C>
  struct EightOf {
    using type = NoCounter;
  };
  template <class C>
    requires requires { typename C::EightRows; }
  struct EightOf<C> {
    using type = typename C::EightRows;
  };
  using Eight = typename EightOf<Count>::type;
  static constexpr bool kByEight = !std::is_same_v<Eight, NoCounter>;

  static Eight make_eight(const StepConstants& step) {
    if constexpr (kByEight) {
      return Eight(step.last_row, step.rows.words_per_row);
    } else {
      return {};
    }
  }

  const StepConstants& step_;
  const Eight eight_;
};

template <class Count, class Log>
ScoredCandidate score_candidate_range(const StepInput& input, int64_t first, int64_t last) {
  const StepConstants step{input.rows,        input.last_row,
                           static_cast<int32_t>(input.last_ones), input.last_marginals,
                           input.log_two,     input.selected_count,
                           input.criterion};
  const BlockCounts<Count> counts(step);
  ScoredCandidate best;
  alignas(32) int32_t both[kBlock];
  for (int64_t j = first; j < last; j += kBlock) {
    CandidateState* block = input.candidates + j;
    const int count = static_cast<int>(std::min<int64_t>(kBlock, last - j));
    counts.count(block, count, both);
    for (int i = count; i < kBlock; ++i) both[i] = 0;  // lanes with no candidate
    int i = 0;
    for (; i + kLanes <= count; i += kLanes) {
      score_batch<true, Log>(step, block + i, both + i, kLanes, best);
    }
    if (i < count) score_batch<false, Log>(step, block + i, both + i, count - i, best);
  }
  return best;
}

}  // namespace
}  // namespace candidate_scoring_detail

}  // namespace mrmr::detail
