// Rankings of features of any number of levels against the plain ranking:
// the same picks and score bits on a table of adversarial datasets (ties,
// duplicates, a feature and its relabelling, constants, 256 levels, 1 and
// 1600 classes, one to three samples, binary and leveled features mixed),
// for every scoring loop, 1 to 17 workers, the full sweep and the lazy
// steps, in chains and step by step.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "estimate/dataset.h"
#include "estimate/feature_levels.h"
#include "estimate/label_codes.h"
#include "estimate/log_of_two.h"
#include "reference/engine_picks.h"
#include "reference/plain_mutual_information.h"
#include "reference/reference_ranking.h"
#include "select/leveled_scoring.h"
#include "select/scoring_dispatch.h"
#include "select/selection_driver.h"

using mrmr::Criterion;
using namespace mrmr::detail;

namespace {

// Feature-major codes and dense labels.
struct Table {
  std::string name;
  // The sample count: each column in codes and the labels hold n entries, and engine_dataset and
  // plain_matrix rely on that without checking it.
  int64_t n = 0;
  std::vector<uint16_t> levels;             // per feature
  std::vector<std::vector<uint8_t>> codes;  // codes[f][s]
  std::vector<int16_t> labels;

  // Appends one feature, keeping levels and codes parallel by index. level_count is what the
  // feature declares, not how many levels occur: every code must lie below it, but levels may stay
  // empty, as in a column of all 2 declared with 3 levels.
  void add(uint16_t level_count, std::vector<uint8_t> values) {
    levels.push_back(level_count);
    codes.push_back(std::move(values));
  }
};

// Builds the engine's form of the table: the allocation comes first because it takes the shape and
// level counts that the label copy and the per-feature stores then fill. It uses EXPECT_TRUE since
// the ASSERT macros of gtest only work in functions that return void.
Dataset engine_dataset(const Table& t) {
  Dataset dataset;
  EXPECT_TRUE(allocate_leveled_dataset(dataset, t.n, t.levels));
  std::copy(t.labels.begin(), t.labels.end(), dataset.labels.get());
  for (std::size_t f = 0; f < t.codes.size(); ++f) {
    store_feature_codes(dataset, static_cast<int64_t>(f), t.codes[f].data());
  }
  return dataset;
}

// Lays the columns end to end, so sample s of feature f is at f * n + s, the layout the slices in
// the tests below count on. The codes widen from uint8_t to int16_t, so 255 stays 255.
std::vector<int16_t> plain_matrix(const Table& t) {
  std::vector<int16_t> values;
  for (const auto& column : t.codes) values.insert(values.end(), column.begin(), column.end());
  return values;
}

// Takes raw generator output modulo levels rather than a standard distribution, whose results
// differ between standard libraries; the codes of a seed are thus the same everywhere. With few
// samples many of the levels never occur.
std::vector<uint8_t> random_codes(std::mt19937& random, int64_t n, int levels) {
  std::vector<uint8_t> codes(static_cast<std::size_t>(n));
  for (uint8_t& code : codes) code = static_cast<uint8_t>(random() % static_cast<uint32_t>(levels));
  return codes;
}

// A column that follows another for most samples: redundancy well above 0.
std::vector<uint8_t> noisy_copy(std::mt19937& random, const std::vector<uint8_t>& of, int levels) {
  std::vector<uint8_t> codes = of;
  for (uint8_t& code : codes) {
    if (random() % 4 == 0) code = static_cast<uint8_t>(random() % static_cast<uint32_t>(levels));
    // Brings a code that was kept into range when the source has more levels than the copy: a 2
    // copied into a feature of 2 levels becomes 0. Redrawn codes are already below levels and pass
    // unchanged.
    code = static_cast<uint8_t>(code % levels);
  }
  return codes;
}

// Builds 20 features around one column, three, so that ties, near ties and strong redundancy meet
// in one ranking. The order of the calls that draw from random is part of the data: moving one
// changes every later column of that seed.
Table mixed_table(int64_t n, int classes, uint32_t seed) {
  std::mt19937 random(seed);
  Table t;
  t.n = n;
  t.labels.resize(static_cast<std::size_t>(n));
  // Dealing the classes out in turn before the shuffle makes every class occur when n >= classes,
  // with sizes that differ by at most one. For 1700 samples and 1600 classes, 100 classes have two
  // samples and 1500 have one.
  for (int64_t s = 0; s < n; ++s) t.labels[static_cast<std::size_t>(s)] = static_cast<int16_t>(s % classes);
  std::shuffle(t.labels.begin(), t.labels.end(), random);
  // Narrowing to uint8_t keeps the label modulo 256, so with 1600 classes label 1599 becomes 63.
  // That is enough here, as noisy_copy reduces the codes further to the levels of each feature.
  std::vector<uint8_t> label_codes(t.labels.begin(), t.labels.end());
  const std::vector<uint8_t> three = noisy_copy(random, label_codes, 3);
  t.add(3, three);
  t.add(1, std::vector<uint8_t>(static_cast<std::size_t>(n), 0));  // a constant
  t.add(2, noisy_copy(random, label_codes, 2));
  t.add(3, three);  // a duplicate
  std::vector<uint8_t> relabelled = three;
  // Maps 0 to 1, 1 to 2 and 2 to 0. Being a permutation, it leaves the groups of equal samples
  // intact, so in exact arithmetic the mutual information with any other column is unchanged.
  for (uint8_t& code : relabelled) code = static_cast<uint8_t>((code + 1) % 3);
  t.add(3, relabelled);  // the same partition of the samples under other names
  // With 97 samples at least 159 of these 256 levels are empty, so the estimate has to cope with
  // zero counts.
  t.add(256, random_codes(random, n, 256));
  t.add(7, noisy_copy(random, three, 7));
  t.add(5, random_codes(random, n, 5));
  t.add(2, random_codes(random, n, 2));
  t.add(4, noisy_copy(random, label_codes, 4));
  t.add(256, noisy_copy(random, label_codes, 256));
  t.add(3, std::vector<uint8_t>(static_cast<std::size_t>(n), 2));  // a constant of another value
  for (int f = 0; f < 8; ++f) t.add(3, noisy_copy(random, three, 3));
  t.name = "mixed N " + std::to_string(n) + ", " + std::to_string(classes) + " classes";
  return t;
}

// Many features of few levels, for the lazy steps to pass over most.
Table genotype_like_table(int64_t n, int64_t m, uint32_t seed) {
  std::mt19937 random(seed);
  Table t;
  t.n = n;
  t.name = "genotype-like N " + std::to_string(n) + ", M " + std::to_string(m);
  for (int64_t s = 0; s < n; ++s) t.labels.push_back(static_cast<int16_t>(random() % 2));
  std::vector<uint8_t> label_codes(t.labels.begin(), t.labels.end());
  for (int64_t f = 0; f < m; ++f) {
    // Every tenth feature has 4 levels and the rest have 3, so neighbours in one scoring pass
    // differ in size. Independently, every seventh follows the label: with 400 features that is 58
    // of them, and feature 49 is both.
    const int levels = f % 10 == 9 ? 4 : 3;
    t.add(static_cast<uint16_t>(levels),
          f % 7 == 0 ? noisy_copy(random, label_codes, levels) : random_codes(random, n, levels));
  }
  return t;
}

// Two features of 256 levels each with every level in use: 65536 cells a pair.
Table wide_table(uint32_t seed) {
  std::mt19937 random(seed);
  Table t;
  t.n = 1024;
  t.name = "256 x 256 levels";
  for (int64_t s = 0; s < t.n; ++s) t.labels.push_back(static_cast<int16_t>(random() % 3));
  std::vector<uint8_t> all(static_cast<std::size_t>(t.n));
  // 1024 samples over 256 levels give each level exactly four samples. The shuffles below only
  // permute them, so all four wide features keep these counts while their pairings differ; at most
  // 1024 of a pair's 65536 cells can be occupied.
  for (std::size_t s = 0; s < all.size(); ++s) all[s] = static_cast<uint8_t>(s % 256);
  for (int f = 0; f < 4; ++f) {
    std::shuffle(all.begin(), all.end(), random);
    t.add(256, all);
  }
  t.add(3, random_codes(random, t.n, 3));
  return t;
}

// One to three samples: every estimate of one or two cells.
Table tiny_table(int64_t n) {
  Table t;
  t.n = n;
  t.name = "N " + std::to_string(n);
  for (int64_t s = 0; s < n; ++s) t.labels.push_back(static_cast<int16_t>(s % 2));
  // Cuts a column to its first n values, so one list serves all three sizes. n must not exceed the
  // length of the list, which is 3 in every call below.
  const auto column = [n](std::initializer_list<uint8_t> values) {
    return std::vector<uint8_t>(values.begin(), values.begin() + n);
  };
  t.add(3, column({2, 0, 1}));
  t.add(1, column({0, 0, 0}));
  t.add(2, column({1, 1, 0}));
  t.add(256, column({255, 17, 0}));
  // Repeats the first feature, so at every n there is an exact tie that the engine must break as
  // the plain ranking does.
  t.add(3, column({2, 0, 1}));
  return t;
}

std::vector<Table> adversarial_tables() {
  std::vector<Table> tables;
  tables.push_back(mixed_table(300, 2, 1));
  // With a single class the label tells nothing about any feature, so relevance cannot separate
  // them and the order rests on ties and redundancy.
  tables.push_back(mixed_table(97, 1, 2));
  tables.push_back(mixed_table(1700, 1600, 3));
  tables.push_back(genotype_like_table(150, 400, 4));
  tables.push_back(wide_table(5));
  for (int64_t n = 1; n <= 3; ++n) tables.push_back(tiny_table(n));
  return tables;
}

using reference::first_difference;

std::vector<reference::Pick> engine_ranking(const Dataset& dataset, Criterion criterion,
                                            int32_t count, int32_t workers, Strategy strategy,
                                            std::vector<float>* relevance = nullptr,
                                            const KernelChoice& kernels = {},
                                            StepChaining chaining = StepChaining::automatic) {
  SelectionRequest request;
  request.criterion = criterion;
  request.count = count;
  request.workers = workers;
  request.strategy = strategy;
  request.kernels = kernels;
  request.chaining = chaining;
  if (relevance != nullptr) {
    // The buffer gets one slot per feature before its address goes into the request, since a later
    // resize could move it. Without a buffer the request keeps its default for relevance.
    relevance->resize(static_cast<std::size_t>(dataset.feature_count));
    request.relevance = relevance->data();
  }
  // Starts as false, so a ranking that never reports completion fails the check below.
  bool complete = false;
  std::vector<reference::Pick> picks = reference::engine_picks(dataset, request, complete);
  EXPECT_TRUE(complete);
  return picks;
}

const char* strategy_name(Strategy strategy) {
  switch (strategy) {
    case Strategy::full:
      return "full";
    case Strategy::lazy:
      return "lazy";
    case Strategy::lazy_only:
      return "lazy only";
  }
  return "?";
}

// One estimate at a time, every pair of level counts of a spread from 1 to
// 256 (first column against second), equals the plain estimate bit for bit.
TEST(LeveledEstimate, EveryPairOfLevelCountsEqualsThePlainEstimate) {
  ASSERT_TRUE(reference::allocate_scratch());
  std::mt19937 random(31);
  const std::vector<uint16_t> spread = {1, 2, 3, 4, 7, 16, 100, 255, 256};
  for (const int64_t n : {1, 5, 64, 700, 3000}) {
    Table t;
    t.n = n;
    for (const uint16_t l : spread) t.add(l, random_codes(random, n, l));
    // noisy_copy returns a finished column before add appends it, so the reference to t.codes[3],
    // the random column of 4 levels, is no longer in use when the append moves the outer vector's
    // storage.
    for (const uint16_t l : spread) t.add(l, noisy_copy(random, t.codes[3], l));
    const Dataset dataset = engine_dataset(t);
    const auto m = static_cast<int64_t>(t.levels.size());
    std::vector<int32_t> counts(static_cast<std::size_t>(level_entries(dataset)));
    std::vector<float> marginals(counts.size());
    const ScoringKernel kernel = choose_scoring_kernel(n, KernelChoice());
    // Holds bare pointers into dataset, counts and marginals, and rows below points at levels in
    // turn. None of them may be resized or destroyed while the estimates run.
    LeveledRows levels{dataset.level_counts.data(), dataset.plane_start.data(), m,
                       counts.data(), marginals.data(),
                       {n, dataset.features.words_per_row, kernel.and_popcount,
                        kernel.log_lanes, log_of_two()},
                       nullptr};
    const FeatureRows rows{dataset.features.words.get(), dataset.features.words_per_row, n,
                           &levels};
    // Fills the counts and marginals of all 18 features before the pair loop estimates through the
    // same rows. The offset plane_start[f] + f gives each feature one entry more than the step in
    // plane_start.
    for (int64_t f = 0; f < m; ++f) {
      const LevelColumn column = level_column(rows, f);
      const int64_t entry = dataset.plane_start[static_cast<std::size_t>(f)] + f;
      count_levels(levels.estimator, column.planes, column.levels, counts.data() + entry,
                   marginals.data() + entry);
    }
    const std::vector<int16_t> values = plain_matrix(t);
    // 65536 cells, enough for the largest pair of 256 by 256 levels; every smaller pair reuses the
    // same buffer.
    std::vector<int32_t> joint(256 * 256);
    for (int64_t a = 0; a < m; ++a) {
      // Runs over ordered pairs, including a column with itself, because swapping the columns can
      // change the order in which floats are summed.
      for (int64_t b = 0; b < m; ++b) {
        const float got = leveled_mutual_information(levels.estimator, level_column(rows, a),
                                                     level_column(rows, b), joint.data());
        const float expected = reference::mutual_information(
            values.data() + a * n, values.data() + b * n, static_cast<int32_t>(n), 0);
        // Comparing the bits is stricter than comparing floats: 0.0 and -0.0 would count as equal,
        // and a NaN would never equal itself.
        EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected))
            << "N " << n << ", " << t.levels[static_cast<std::size_t>(a)] << " x "
            << t.levels[static_cast<std::size_t>(b)] << " levels";
      }
    }
  }
}

TEST(LeveledRanking, EqualsThePlainRankingOnEveryAdversarialTable) {
  for (const Table& t : adversarial_tables()) {
    const Dataset dataset = engine_dataset(t);
    const auto m = static_cast<int64_t>(t.levels.size());
    const std::vector<int16_t> values = plain_matrix(t);
    // A full ranking, and a short one for the lazy steps to pass over most.
    for (const int64_t count : {m, std::min<int64_t>(m, 12)}) {
      for (const Criterion criterion : {Criterion::mid, Criterion::miq}) {
        // The plain ranking is computed once per table, count and criterion, then held against 18
        // engine runs for each kernel choice: 2 chainings, 3 strategies and 3 worker counts.
        const std::vector<reference::Pick> expected = reference::rank(
            values, t.labels, t.n, m, criterion, static_cast<int32_t>(count), false);
        for (const KernelChoice& choice : reference::every_kernel_choice()) {
          for (const StepChaining chaining : {StepChaining::always, StepChaining::never}) {
            for (const Strategy strategy : {Strategy::full, Strategy::lazy, Strategy::lazy_only}) {
              // 17 workers outnumber the 5 features of the tiny and wide tables, so some workers
              // may have no feature to score.
              for (const int32_t workers : {1, 3, 17}) {
                EXPECT_EQ(first_difference(engine_ranking(dataset, criterion,
                                                          static_cast<int32_t>(count), workers,
                                                          strategy, nullptr, choice, chaining),
                                           expected),
                          "")
                    << t.name << ", " << count << " picks, "
                    << (criterion == Criterion::mid ? "MID" : "MIQ") << ", "
                    << reference::kernel_name(choice, t.n) << ", "
                    << (chaining == StepChaining::always ? "chained" : "step by step") << ", "
                    << strategy_name(strategy) << ", " << workers << " workers";
              }
            }
          }
        }
      }
    }
  }
}

// Every worker count from 1 to 17 on one table, and the relevance of every
// feature (label against feature) bit for bit.
TEST(LeveledRanking, EveryWorkerCountGivesThePlainPicksAndRelevance) {
  const Table t = mixed_table(500, 3, 9);
  const Dataset dataset = engine_dataset(t);
  const auto m = static_cast<int32_t>(t.levels.size());
  const std::vector<int16_t> values = plain_matrix(t);
  const std::vector<reference::Pick> expected =
      reference::rank(values, t.labels, t.n, m, Criterion::mid, m, false);
  for (int32_t workers = 1; workers <= 17; ++workers) {
    for (const Strategy strategy : {Strategy::full, Strategy::lazy_only}) {
      // A new vector for each run, so values left by an earlier worker count cannot hide a
      // relevance that was not written.
      std::vector<float> relevance;
      EXPECT_EQ(first_difference(
                    engine_ranking(dataset, Criterion::mid, m, workers, strategy, &relevance),
                    expected),
                "")
          << workers << " workers, " << strategy_name(strategy);
      // The first pick's score is its relevance; every relevance is the
      // estimate of the label against the feature.
      for (int32_t f = 0; f < m; ++f) {
        // Cuts out the column of feature f: with 500 samples, feature 5 is the values from 2500 up
        // to but not including 3000.
        const std::vector<int16_t> feature(values.begin() + f * t.n,
                                           values.begin() + (f + 1) * t.n);
        // Ranking the feature as a table of its own leaves no earlier pick to be redundant with,
        // so its only score is the plain relevance.
        const std::vector<reference::Pick> alone =
            reference::rank(feature, t.labels, t.n, 1, Criterion::mid, 1, false);
        EXPECT_EQ(std::bit_cast<uint32_t>(relevance[static_cast<std::size_t>(f)]),
                  std::bit_cast<uint32_t>(alone[0].score))
            << "feature " << f << ", " << workers << " workers";
      }
    }
  }
}

}  // namespace
