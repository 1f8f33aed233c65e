// Best-candidate search, the two criteria, the slices and the worker of the
// plain ranking, and the engine's ranking against the plain one.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "estimate/bit_rows.h"
#include "reference/plain_mutual_information.h"
#include "estimate/label_codes.h"
#include "estimate/dataset.h"
#include "front/program_output.h"
#include "reference/best_candidate.h"
#include "reference/engine_picks.h"
#include "reference/reference_ranking.h"
#include "select/scored_candidate.h"
#include "select/criteria.h"
#include "select/scoring_dispatch.h"
#include "select/selection_driver.h"

using mrmr::Criterion;
using namespace mrmr::detail;
using namespace reference;

namespace {

using reference::best_candidate;
using reference::partition_slices;
using reference::worker_main;
using reference::WorkerTask;

uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

TEST(BestCandidate, HighestScoreAmongCandidatesLowestIndexFirst) {
  struct Case {
    std::vector<float> scores;
    std::vector<int32_t> mask;
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {{0.5f, 0.7f, 0.7f}, {1, 1, 1}, 1},
      {{0.0f, -0.3f, -0.1f, -0.2f}, {0, 1, 1, 1}, 2},
      {{-1.0f, -1.0f, -1.0f}, {0, 1, 1}, 1},
      {{3.0f, 2.0f, 1.0f}, {0, 0, 0}, 0},
      {{3.0f, 2.0f, 1.0f}, {-1, 0, -5}, 0},
      {{3.0f, 2.0f, 1.0f, 0.5f}, {0, -1, 0, 1}, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(best_candidate(c.scores.data(), static_cast<int32_t>(c.scores.size()), c.mask.data()),
              c.expected)
        << ::testing::PrintToString(c.scores) << " marks " << ::testing::PrintToString(c.mask);
  }
}

TEST(BestCandidate, CountBelowTwoYieldsZeroWithoutReading) {
  EXPECT_EQ(best_candidate(nullptr, 0, nullptr), 0);
  EXPECT_EQ(best_candidate(nullptr, 1, nullptr), 0);
}

TEST(Criteria, MidIsRelevanceMinusMeanRedundancy) {
  EXPECT_EQ(mid_score(0.5f, 0.75f, 3.0f), 0.25f);
  EXPECT_EQ(mid_score(0.25f, 1.0f, 2.0f), -0.25f);
}

TEST(Criteria, MiqTakesTheLastSumAndQuotientInDoublePrecision) {
  // Mean 0.25, exact in single precision; then 0.5 / (0.25 + 0.01) in double.
  EXPECT_EQ(bits(miq_score(0.5f, 0.75f, 3.0f)), bits(static_cast<float>(0.5 / (0.25 + 0.01))));
  EXPECT_EQ(miq_score(0.5f, 0.0f, 1.0f), 50.0f);

  EXPECT_EQ(miq_score(0.05f, 0.15f, 1.0f), 0.3125f);
  // The same steps wholly in single precision land one float lower.
  volatile float relevance = 0.05f;
  volatile float sum = 0.15f;
  volatile float count = 1.0f;
  const float single = relevance / (sum / count + 0.01f);
  EXPECT_EQ(single, std::nextafter(0.3125f, 0.0f));
}

TEST(PartitionSlices, FixedSlicesOfOneMoreThanAnEighth) {
  struct Row {
    int64_t start;
    int64_t end;
    int32_t skip;
  };
  struct Case {
    int64_t features;
    std::vector<Row> rows;  // workers 0..7
  };
  const std::vector<Case> cases = {
      {3, {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 3, 0}, {4, 3, 1}, {5, 3, 1}, {6, 3, 1}, {7, 3, 1}}},
      {8, {{0, 2, 0}, {2, 4, 0}, {4, 6, 0}, {6, 8, 0}, {8, 8, 0}, {10, 8, 1}, {12, 8, 1},
           {14, 8, 1}}},
      {16, {{0, 3, 0}, {3, 6, 0}, {6, 9, 0}, {9, 12, 0}, {12, 15, 0}, {15, 16, 0}, {18, 16, 1},
            {21, 16, 1}}},
      {20, {{0, 3, 0}, {3, 6, 0}, {6, 9, 0}, {9, 12, 0}, {12, 15, 0}, {15, 18, 0}, {18, 20, 0},
            {21, 20, 1}}},
  };
  for (const Case& c : cases) {
    WorkerTask tasks[kWorkerCount] = {};
    partition_slices(c.features, tasks);
    for (int w = 0; w < kWorkerCount; ++w) {
      const Row& row = c.rows[static_cast<std::size_t>(w)];
      EXPECT_EQ(tasks[w].start, row.start) << "M " << c.features << ", worker " << w;
      EXPECT_EQ(tasks[w].end, row.end) << "M " << c.features << ", worker " << w;
      EXPECT_EQ(tasks[w].skip, row.skip) << "M " << c.features << ", worker " << w;
      EXPECT_EQ(tasks[w].slot, w) << "M " << c.features << ", worker " << w;
    }
  }
}

// A worker on a small matrix. Row 0 is the last pick (0 0 1 1); row 1 equals
// it (mutual information 1), row 2 is independent of it (0 1 0 1, mutual
// information 0), row 3 equals it again.
class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(allocate_scratch()); }

  WorkerTask task(int64_t start, int64_t end) {
    WorkerTask t{};
    t.start = start;
    t.end = end;
    t.last_selected = 0;
    t.redundancy_sums = sums.data();
    t.scores = scores.data();
    t.relevance = relevance.data();
    t.selected_count = 2.0f;
    t.features = features.data();
    t.candidate_mask = mask.data();
    t.skip = 0;
    t.slot = 5;
    t.sample_count = 4;
    t.criterion = Criterion::mid;
    return t;
  }

  std::vector<int16_t> features = {0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1};
  std::vector<float> relevance = {1.0f, 0.75f, 0.5f, 0.625f};
  std::vector<int32_t> mask = {0, 1, 1, 1};
  std::vector<float> sums = {0.125f, 0.25f, 0.5f, 0.375f};
  std::vector<float> scores = {-9.0f, -9.0f, -9.0f, -9.0f};
};

TEST_F(WorkerTest, ScoresItsSliceAgainstTheLastPick) {
  mask[2] = 0;
  worker_main(task(0, 4));
  // Row 0 and row 2 are picked: score +0, sum kept.
  EXPECT_EQ(bits(scores[0]), bits(0.0f));
  EXPECT_EQ(bits(scores[2]), bits(0.0f));
  EXPECT_EQ(sums[0], 0.125f);
  EXPECT_EQ(sums[2], 0.5f);
  // Row 1: 0.25 + 1 = 1.25, MID 0.75 - 1.25 / 2 = 0.125.
  EXPECT_EQ(sums[1], 1.25f);
  EXPECT_EQ(scores[1], 0.125f);
  // Row 3: 0.375 + 1 = 1.375, MID 0.625 - 0.6875 = -0.0625.
  EXPECT_EQ(sums[3], 1.375f);
  EXPECT_EQ(scores[3], -0.0625f);
}

TEST_F(WorkerTest, IndependentCandidateAddsNothing) {
  worker_main(task(2, 3));
  EXPECT_EQ(sums[2], 0.5f);
  EXPECT_EQ(scores[2], 0.25f);  // 0.5 - 0.5 / 2
  EXPECT_EQ(scores[1], -9.0f);
  EXPECT_EQ(scores[3], -9.0f);
}

TEST_F(WorkerTest, SkippedOrEmptyTaskChangesNothing) {
  WorkerTask skipped = task(0, 4);
  skipped.skip = 1;
  WorkerTask empty = task(2, 2);
  WorkerTask reversed = task(3, 1);
  for (const WorkerTask& t : {skipped, empty, reversed}) {
    worker_main(t);
    EXPECT_EQ(sums, (std::vector<float>{0.125f, 0.25f, 0.5f, 0.375f}));
    EXPECT_EQ(scores, (std::vector<float>{-9.0f, -9.0f, -9.0f, -9.0f}));
  }
}

// The eight tasks of a step, one after another and then on eight threads, on
// a random matrix with some features already picked.
TEST(WorkerSlices, SequentialEqualsThreaded) {
  ASSERT_TRUE(allocate_scratch());
  const int64_t m = 20;
  const int64_t n = 300;
  std::mt19937 random(4242);
  std::bernoulli_distribution bit(0.4);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<int16_t> features(static_cast<std::size_t>(m * n));
  for (int16_t& v : features) v = static_cast<int16_t>(bit(random) ? 1 : 0);
  std::vector<float> relevance(static_cast<std::size_t>(m));
  std::vector<float> start_sums(static_cast<std::size_t>(m));
  for (float& r : relevance) r = unit(random);
  for (float& s : start_sums) s = unit(random) * 3.0f;
  std::vector<int32_t> mask(static_cast<std::size_t>(m), 1);
  for (int picked : {0, 7, 15, 19}) mask[static_cast<std::size_t>(picked)] = 0;

  struct Outcome {
    std::vector<float> sums;
    std::vector<float> scores;
  };
  const auto run = [&](bool threaded) {
    Outcome out{start_sums, std::vector<float>(static_cast<std::size_t>(m), -9.0f)};
    WorkerTask tasks[kWorkerCount] = {};
    partition_slices(m, tasks);
    for (WorkerTask& t : tasks) {
      t.last_selected = 7;
      t.redundancy_sums = out.sums.data();
      t.scores = out.scores.data();
      t.relevance = relevance.data();
      t.selected_count = 4.0f;
      t.features = features.data();
      t.candidate_mask = mask.data();
      t.sample_count = n;
      t.criterion = Criterion::mid;
    }
    if (threaded) {
      std::vector<std::thread> threads;
      for (const WorkerTask& t : tasks) threads.emplace_back(worker_main, std::cref(t));
      for (std::thread& thread : threads) thread.join();
    } else {
      for (const WorkerTask& t : tasks) worker_main(t);
    }
    return out;
  };
  const Outcome sequential = run(false);
  for (int round = 0; round < 3; ++round) {
    const Outcome threaded = run(true);
    for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i) {
      EXPECT_EQ(bits(threaded.sums[i]), bits(sequential.sums[i])) << "feature " << i;
      EXPECT_EQ(bits(threaded.scores[i]), bits(sequential.scores[i])) << "feature " << i;
    }
  }
  // Every entry was written: picked features score 0 and keep their sums.
  for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i) {
    EXPECT_NE(sequential.scores[i], -9.0f) << "feature " << i;
    if (mask[i] == 0) {
      EXPECT_EQ(bits(sequential.scores[i]), bits(0.0f));
      EXPECT_EQ(sequential.sums[i], start_sums[i]);
    }
  }
}

// A dataset for the engine together with the same values as 16-bit columns
// for the plain ranking.
struct TwinDataset {
  Dataset dataset;
  std::vector<int16_t> labels;  // as read, before the coding
  std::vector<int16_t> values;  // feature-major, 0 or 1
};

// Random features of several kinds: noisy copies of a class split, random
// rows of any density, rows with a single one, constant rows, and exact
// copies and complements of earlier rows, so that relevances and redundancy
// sums tie.
TwinDataset make_twin(int64_t n, int64_t m, int classes, uint32_t seed) {
  std::mt19937 random(seed);
  TwinDataset twin;
  EXPECT_TRUE(allocate_dataset(twin.dataset, n, m));
  std::vector<int> class_of(static_cast<std::size_t>(n));
  for (int64_t s = 0; s < n; ++s) {
    const int c = static_cast<int>(random() % static_cast<uint32_t>(classes));
    class_of[static_cast<std::size_t>(s)] = c;
    twin.labels.push_back(static_cast<int16_t>(c * 37 - 500));  // re-coding has work to do
  }
  // The engine takes the labels as class codes, as every reader leaves them.
  std::copy(twin.labels.begin(), twin.labels.end(), twin.dataset.labels.get());
  std::vector<int64_t> class_values;
  code_labels(twin.dataset.labels.get(), n, class_values);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  twin.values.resize(static_cast<std::size_t>(n * m));
  for (int64_t f = 0; f < m; ++f) {
    int16_t* row = twin.values.data() + f * n;
    const uint32_t kind = f == 0 ? random() % 4 : random() % 8;
    const double density = unit(random);
    const double noise = unit(random) * 0.3;
    const int64_t other = f > 0 ? static_cast<int64_t>(random() % static_cast<uint32_t>(f)) : 0;
    const int64_t lone = static_cast<int64_t>(random() % static_cast<uint32_t>(n));
    for (int64_t s = 0; s < n; ++s) {
      const auto k = static_cast<std::size_t>(s);
      bool bit = false;
      switch (kind) {
        case 0:
        case 1:
          bit = (class_of[k] * 2 < classes) != (unit(random) < noise);
          break;
        case 2:
          bit = unit(random) < density;
          break;
        case 3:
          bit = s == lone;
          break;
        case 4:
          bit = density < 0.5;  // constant
          break;
        case 5:
        case 6:
          bit = twin.values[static_cast<std::size_t>(other * n + s)] != 0;
          break;
        default:
          bit = twin.values[static_cast<std::size_t>(other * n + s)] == 0;
          break;
      }
      row[s] = bit ? 1 : 0;
    }
  }
  // The engine's rows: the same bits, every padding bit 0.
  FeatureMatrix& matrix = twin.dataset.features;
  for (int64_t f = 0; f < m; ++f) {
    uint64_t* row = matrix.row(f);
    std::memset(row, 0, static_cast<std::size_t>(matrix.words_per_row) * sizeof(uint64_t));
    for (int64_t s = 0; s < n; ++s) {
      if (twin.values[static_cast<std::size_t>(f * n + s)] != 0) {
        row[s / kBitsPerWord] |= sample_bit(s);
      }
    }
  }
  return twin;
}

std::vector<reference::Pick> engine_ranking(const TwinDataset& twin, Criterion criterion,
                                            int32_t count, int32_t workers,
                                            const KernelChoice& kernels = {},
                                            StepChaining chaining = StepChaining::automatic) {
  std::vector<reference::Pick> picks;
  SelectionRequest request;
  request.criterion = criterion;
  request.count = count;
  request.workers = workers;
  request.kernels = kernels;
  request.chaining = chaining;
  EXPECT_EQ(rank_features(twin.dataset, request,
                          [&picks](int64_t feature, float score) {
                            picks.push_back({feature, score});
                            return true;
                          }),
            RankEnd::complete);
  return picks;
}

using reference::first_difference;

// Every shape and class count, both criteria: the engine with any number of
// workers ranks exactly as the plain ranking does, ties included.
TEST(RankFeatures, EqualsThePlainRankingForAnyWorkerCount) {
  uint32_t seed = 1;
  for (int64_t n : {1, 5, 63, 64, 65, 200, 1000}) {
    for (int64_t m : {1, 2, 7, 40, 130}) {
      for (int classes : {1, 2, 5, 100}) {
        TwinDataset twin = make_twin(n, m, classes, seed++);
        for (Criterion criterion : {Criterion::mid, Criterion::miq}) {
          const std::vector<reference::Pick> expected = reference::rank(
              twin.values, twin.labels, n, m, criterion, static_cast<int32_t>(m));
          ASSERT_EQ(expected.size(), static_cast<std::size_t>(m));
          for (int32_t workers : {1, 2, 3, 8, 17}) {
            EXPECT_EQ(first_difference(engine_ranking(twin, criterion, static_cast<int32_t>(m),
                                                      workers),
                                       expected),
                      "")
                << "N " << n << ", M " << m << ", " << classes << " classes, "
                << (criterion == Criterion::mid ? "MID" : "MIQ") << ", " << workers
                << " workers";
          }
        }
      }
    }
  }
}

// Many more workers than CPUs: the pool's threads sleep while they wait
// rather than spin, on one CPU as on several, and the ranking is still the
// plain one, made in a reasonable time.
TEST(RankFeatures, ManyMoreWorkersThanCpusRankAsThePlainRanking) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::size_t first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  const int64_t n = 300;
  const int64_t m = 200;
  TwinDataset twin = make_twin(n, m, 4, 77);
  const std::vector<reference::Pick> expected =
      reference::rank(twin.values, twin.labels, n, m, Criterion::mid, static_cast<int32_t>(m));
  for (const bool one_cpu : {true, false}) {
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(first, &only);
    // The workers are started by this thread and share its CPUs.
    ASSERT_EQ(sched_setaffinity(0, sizeof(cpu_set_t), one_cpu ? &only : &all), 0);
    for (int32_t workers : {64, 200}) {
      const auto picks = engine_ranking(twin, Criterion::mid, static_cast<int32_t>(m), workers);
      EXPECT_EQ(first_difference(picks, expected), "")
          << workers << " workers" << (one_cpu ? " on one CPU" : "");
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

// Candidate lists long enough that each worker's stretch is cut into several
// chunks, whose edges fall inside the scoring loop's blocks, while the last
// steps have fewer candidates than workers; the steps run in chains (the
// picks of a chain left in the list until it ends) and one by one.
TEST(RankFeatures, StretchesOfSeveralChunksRankAsThePlainRanking) {
  uint32_t seed = 500;
  for (const auto& [n, m, classes] : std::vector<std::tuple<int64_t, int64_t, int>>{
           {200, 700, 3}, {65, 389, 2}, {64, 1200, 4}}) {
    TwinDataset twin = make_twin(n, m, classes, seed++);
    for (Criterion criterion : {Criterion::mid, Criterion::miq}) {
      const std::vector<reference::Pick> expected =
          reference::rank(twin.values, twin.labels, n, m, criterion, static_cast<int32_t>(m));
      for (const StepChaining chaining : {StepChaining::always, StepChaining::never}) {
        for (int32_t workers : {2, 3, 5, 12}) {
          EXPECT_EQ(first_difference(engine_ranking(twin, criterion, static_cast<int32_t>(m),
                                                    workers, {}, chaining),
                                     expected),
                    "")
              << "N " << n << ", M " << m << ", " << workers << " workers, "
              << (chaining == StepChaining::always ? "chained" : "step by step");
        }
        // Fewer picks than features: the last chain ends at the last pick.
        const auto part = static_cast<int32_t>(m / 3);
        EXPECT_EQ(first_difference(engine_ranking(twin, criterion, part, 5, {}, chaining),
                                   {expected.begin(), expected.begin() + part}),
                  "")
            << "N " << n << ", M " << m << ", " << part << " picks";
      }
    }
  }
}

// Each scoring loop forced for the whole run (the platform's logf in place of
// the table logarithm, the portable loop in place of the vector one) ranks
// exactly as the plain ranking does.
TEST(RankFeatures, EveryScoringLoopRanksAsThePlainRanking) {
  uint32_t seed = 900;
  for (const auto& [n, m, classes] : std::vector<std::tuple<int64_t, int64_t, int>>{
           {1, 9, 1}, {64, 33, 2}, {200, 70, 5}, {1000, 50, 100}}) {
    TwinDataset twin = make_twin(n, m, classes, seed++);
    for (Criterion criterion : {Criterion::mid, Criterion::miq}) {
      const std::vector<reference::Pick> expected =
          reference::rank(twin.values, twin.labels, n, m, criterion, static_cast<int32_t>(m));
      for (const KernelChoice& choice : reference::every_kernel_choice()) {
        EXPECT_EQ(first_difference(
                      engine_ranking(twin, criterion, static_cast<int32_t>(m), 3, choice),
                      expected),
                  "")
            << "N " << n << ", M " << m << ", " << reference::kernel_name(choice, n);
      }
    }
  }
}

// The kernel set is each request's own: rankings with every set at once, in
// one process, each rank as the plain ranking does.
TEST(RankFeatures, RankingsAtOnceKeepTheirOwnKernelSets) {
  const int64_t n = 300;
  const int64_t m = 60;
  TwinDataset twin = make_twin(n, m, 3, 913);
  const std::vector<reference::Pick> expected =
      reference::rank(twin.values, twin.labels, n, m, Criterion::miq, static_cast<int32_t>(m));
  const std::vector<KernelChoice> choices = reference::every_kernel_choice();
  std::vector<std::vector<reference::Pick>> got(choices.size());
  std::vector<std::thread> rankings;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    rankings.emplace_back([&, i] {
      got[i] = engine_ranking(twin, Criterion::miq, static_cast<int32_t>(m), 2, choices[i]);
    });
  }
  for (std::thread& ranking : rankings) ranking.join();
  for (std::size_t i = 0; i < choices.size(); ++i) {
    EXPECT_EQ(first_difference(got[i], expected), "") << reference::kernel_name(choices[i], n);
  }
}

TEST(RankFeatures, FewerPicksThanFeaturesGiveTheFirstOnes) {
  TwinDataset twin = make_twin(300, 40, 5, 77);
  for (Criterion criterion : {Criterion::mid, Criterion::miq}) {
    const std::vector<reference::Pick> all =
        reference::rank(twin.values, twin.labels, 300, 40, criterion, 40);
    for (int32_t count : {1, 2, 17, 39}) {
      const std::vector<reference::Pick> prefix(all.begin(), all.begin() + count);
      EXPECT_EQ(first_difference(reference::rank(twin.values, twin.labels, 300, 40, criterion,
                                                 count),
                                 prefix),
                "")
          << "plain, count " << count;
      EXPECT_EQ(first_difference(engine_ranking(twin, criterion, count, 4), prefix), "")
          << "engine, count " << count;
    }
  }
}

// The picks written as the programs print them: the 1-based feature number,
// a space, the score as a stream writes a float, a line each.
TEST(RankFeatures, PicksWrittenAsRankingLines) {
  TwinDataset twin = make_twin(200, 12, 2, 12);
  std::ostringstream expected;
  for (const reference::Pick& pick :
       reference::rank(twin.values, twin.labels, 200, 12, Criterion::mid, 12)) {
    expected << pick.feature + 1 << " " << pick.score << "\n";
  }
  std::ostringstream out;
  SelectionRequest request;
  request.count = 12;
  request.workers = 3;
  ASSERT_EQ(rank_features(twin.dataset, request,
                          [&out](int64_t feature, float score) {
                            write_ranking_line(out, feature, score);
                            return true;
                          }),
            RankEnd::complete);
  EXPECT_EQ(out.str(), expected.str());
}

}  // namespace
