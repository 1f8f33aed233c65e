// The batched pair terms of the family criteria (family_scoring_loop.h)
// against the general estimator, pair by pair and bit for bit, for every
// kernel set: sample counts about a word's edge, constant, duplicate and
// complement columns, empty classes, 1 to 64 classes, batches of one pick
// and of mixed picks, partial batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "estimate/bit_rows.h"
#include "estimate/class_counts.h"
#include "estimate/leveled_mutual_information.h"
#include "estimate/log_of_two.h"
#include "estimate/three_way_information.h"
#include "reference/engine_picks.h"
#include "select/family_pair_terms.h"
#include "select/scoring_dispatch.h"

using namespace mrmr::detail;

namespace {

// Comparing the bit patterns tells 0.0 from -0.0, which a float comparison takes as equal.
uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

// Columns 0 and 1 constant (0, 1), then random ones of every density, and
// copies and complements of column 5.
struct Table {
  int64_t n;
  int64_t words;
  int64_t m;
  // Column x fills `words` consecutive words from x * words; a set bit means the sample has value
  // 1.
  std::vector<uint64_t> rows;
  ClassLayout layout;
  std::vector<int32_t> value_counts;  // at 2x + v
  std::vector<float> marginals;
  std::vector<int64_t> class_counts;  // at (2x + v) * C + a
  std::vector<float> class_probability;

  const uint64_t* row(int64_t x) const { return rows.data() + x * words; }
  // The returned column only points into this table's vectors, so it is valid while the table
  // lives and they are not resized.
  LevelColumn column(int64_t x) const {
    return {row(x), 2, value_counts.data() + 2 * x, marginals.data() + 2 * x};
  }
};

Table make_table(int64_t n, int32_t classes, uint32_t seed, const LevelEstimator& estimator) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int64_t m = 40;
  Table t{n, words_for_bits(n), m, {}, {}, {}, {}, {}, {}};
  t.rows.assign(static_cast<std::size_t>(m * t.words), 0);
  const auto set = [&](int64_t x, int64_t s) {
    // This only ever sets bits, and only for samples below n, so the unused bits of the last word
    // stay 0.
    t.rows[static_cast<std::size_t>(x * t.words + s / kBitsPerWord)] |= sample_bit(s);
  };
  // Column 0 is skipped and keeps its zeros. Column 1 gets density 1.0, and as the draws lie below
  // 1, all its samples are set.
  for (int64_t x = 1; x < m; ++x) {
    const double density = x == 1 ? 1.0 : unit(random);
    for (int64_t s = 0; s < n; ++s) {
      if (unit(random) < density) set(x, s);
    }
  }
  // The copies of column 5 land at columns 9, 15, 21, 27 and 33; the bound keeps x + 1 inside the
  // 40 columns.
  for (int64_t x = 9; x + 1 < m; x += 6) {
    std::copy_n(t.row(5), t.words, t.rows.begin() + x * t.words);
    for (int64_t s = 0; s < n; ++s) {
      const uint64_t word = t.row(5)[s / kBitsPerWord];
      if ((word & sample_bit(s)) == 0) set(x + 1, s);
    }
  }
  // Labels of every class, some classes left empty when N is small; with
  // many classes, one class in most samples.
  std::vector<int16_t> labels(static_cast<std::size_t>(n));
  for (int64_t s = 0; s < n; ++s) {
    const auto a = static_cast<int16_t>(random() % static_cast<uint32_t>(classes));
    // The extra draw happens only above 8 classes. With 64 classes, class 0 then gets about 51 %
    // of the samples: one half, plus 1/64 of the other half.
    labels[static_cast<std::size_t>(s)] = classes > 8 && unit(random) < 0.5 ? 0 : a;
  }
  t.layout = make_class_layout(labels.data(), n, classes, t.words);
  t.value_counts.assign(static_cast<std::size_t>(2 * m), 0);
  t.marginals.assign(static_cast<std::size_t>(2 * m), 0.0f);
  t.class_counts.assign(static_cast<std::size_t>(2 * m * classes), 0);
  for (int64_t x = 0; x < m; ++x) {
    // The counts and marginals of x must be filled before the class counts, because t.column(x)
    // hands pointers to them to the next call.
    count_levels(estimator, t.row(x), 2, t.value_counts.data() + 2 * x, t.marginals.data() + 2 * x);
    count_value_classes(estimator, t.layout, t.column(x), t.class_counts.data() + 2 * x * classes);
  }
  const float nf = static_cast<float>(n);
  for (int32_t a = 0; a < classes; ++a) {
    // An empty class gets probability 0.
    t.class_probability.push_back(
        static_cast<float>(t.layout.class_sizes[static_cast<std::size_t>(a)]) / nf);
  }
  return t;
}

// A pick as the ranking gives it to the loop, its rows per class made here.
struct Pick {
  // `pick` points into this vector's buffer. Moving a Pick keeps that buffer, but a copy would
  // still point into the buffer of the original.
  std::vector<uint64_t> class_rows;
  FamilyPick pick;
};

Pick make_pick(const Table& t, int64_t w) {
  const int32_t k = t.layout.class_total;
  // Rows are made for all classes but the last. With a single class that would be none, so max
  // keeps room for one row and data() points at real storage.
  Pick p{std::vector<uint64_t>(static_cast<std::size_t>(std::max(1, k - 1) * t.words)), {}};
  for (int32_t a = 0; a + 1 < k; ++a) {
    for (int64_t i = 0; i < t.words; ++i) {
      // The set bits are the samples of class a in which W has value 1.
      p.class_rows[static_cast<std::size_t>(a * t.words + i)] =
          t.row(w)[i] & t.layout.class_rows[static_cast<std::size_t>(a * t.words + i)];
    }
  }
  // Apart from the class rows, these pointers lead into the table, which must therefore outlive
  // the pick.
  p.pick = {t.row(w), p.class_rows.data(), t.class_counts.data() + 2 * w * k,
            t.value_counts[static_cast<std::size_t>(2 * w + 1)],
            {t.marginals[static_cast<std::size_t>(2 * w)], t.marginals[static_cast<std::size_t>(2 * w + 1)]}};
  return p;
}

// Which terms the kernel is asked for; the test compares only those.
struct Wanted {
  bool redundancy;
  bool joint_relevance;
  bool joint_entropy;
};

TEST(FamilyPairTerms, EqualTheGeneralEstimatorOnEveryKernel) {
  const std::vector<KernelChoice> choices = reference::every_kernel_choice();
  const std::vector<Wanted> wanted = {{true, true, true}, {true, false, false}, {false, true, false},
                                      {false, true, true}};
  const int64_t picks[] = {0, 1, 5, 10, 2};  // constant 0, constant 1, a column and its complement
  uint32_t seed = 3;
  // 63, 64 and 65 samples lie just below, at and just above one 64-bit word; 65 needs a second
  // word holding a single sample.
  for (const int64_t n : {1, 2, 3, 63, 64, 65, 1000, 1300}) {
    for (const int32_t classes : {1, 2, 3, 64}) {
      for (const KernelChoice& choice : choices) {
        const ScoringKernel kernel = choose_scoring_kernel(n, choice);
        // The general estimator runs on the same kernel's popcount and logarithm lanes, so both
        // sides of the comparison use the same primitives.
        const LevelEstimator estimator{n, words_for_bits(n), kernel.and_popcount, kernel.log_lanes,
                                       log_of_two()};
        const Table t = make_table(n, classes, seed++, estimator);
        std::vector<Pick> made;
        // All picks must be in `made` before any pair is built: the pairs keep addresses of its
        // elements, and a later push_back could move them.
        for (const int64_t w : picks) made.push_back(make_pick(t, w));
        // Every column with each pick: runs of one pick, then the picks
        // taken in turn from pair to pair.
        std::vector<FamilyPair> pairs;
        std::vector<int64_t> pick_of;
        // Pick p fills pairs 40p to 40p + 39, 200 in all, including the pair of each picked column
        // with itself. The mixed part below adds 40 more, where pick x % 5 changes from one pair
        // to the next.
        for (std::size_t p = 0; p < made.size(); ++p) {
          for (int64_t x = 0; x < t.m; ++x) {
            pairs.push_back({x, &made[p].pick});
            pick_of.push_back(picks[p]);
          }
        }
        for (int64_t x = 0; x < t.m; ++x) {
          const auto p = static_cast<std::size_t>(x) % made.size();
          pairs.push_back({x, &made[p].pick});
          pick_of.push_back(picks[p]);
        }
        ThreeWayRoom room;
        room.prepare(t.layout, t.words, 2);
        // One cell for each combination of two binary values, reused as scratch by every pair.
        std::vector<int32_t> joint(4);
        for (const Wanted& terms : wanted) {
          const FamilyFeatures features{t.rows.data(),        t.words,
                                        n,                    classes,
                                        t.value_counts.data(), t.marginals.data(),
                                        t.class_counts.data(), t.class_probability.data(),
                                        log_of_two(),         terms.redundancy,
                                        terms.joint_relevance, terms.joint_entropy};
          // Whole runs and partial batches, from the start and from within.
          for (const auto& [first, count] : std::vector<std::pair<int, int>>{
                   {0, static_cast<int>(pairs.size())}, {0, 1}, {3, 7}, {8, 9}, {40, 16},
                   {77, 17}, {150, 33}}) {
            // The batch {40, 16} starts exactly at the second pick's run, while {77, 17} and {150,
            // 33} cross from one pick to the next, at pairs 80 and 160.
            std::vector<PairTerms> got(static_cast<std::size_t>(count));
            kernel.family_terms(features, pairs.data() + first, count, got.data());
            for (int i = 0; i < count; ++i) {
              // Result i belongs to pair first + i, so a batch that starts within the list must
              // add its offset to find the columns.
              const auto at = static_cast<std::size_t>(first + i);
              const int64_t x = pairs[at].candidate;
              const int64_t w = pick_of[at];
              const LevelColumn xc = t.column(x);
              const LevelColumn wc = t.column(w);
              const ThreeWayTerms three = three_way_terms(
                  estimator, t.layout, xc, wc, t.class_counts.data() + 2 * x * classes,
                  t.class_counts.data() + 2 * w * classes, true, room);
              // W is passed before X here, but X before W above. Keep both orders: float sums can
              // round differently when their terms are added in another order, and the check is
              // bit for bit.
              const float redundancy = leveled_mutual_information(estimator, wc, xc, joint.data());
              const PairTerms& g = got[static_cast<std::size_t>(i)];
              const std::string where = std::string(kernel.name) + ", N " + std::to_string(n) +
                                        ", " + std::to_string(classes) + " classes, X " +
                                        std::to_string(x) + ", W " + std::to_string(w);
              if (terms.redundancy) {
                EXPECT_EQ(bits(g.redundancy), bits(redundancy)) << where;
              }
              if (terms.joint_relevance) {
                EXPECT_EQ(bits(g.joint_relevance), bits(three.joint_relevance)) << where;
              }
              if (terms.joint_entropy) {
                EXPECT_EQ(bits(g.joint_entropy), bits(three.joint_entropy)) << where;
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
