// Best-candidate search, the two criteria, the worker task and the slices.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "estimate/mutual_information.h"
#include "front/dataset.h"
#include "select/best_candidate.h"
#include "select/criteria.h"
#include "select/selection_driver.h"
#include "select/worker_task.h"

namespace {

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
  void SetUp() override {
    ASSERT_TRUE(allocate_scratch());
    sample_count = 4;
  }
  void TearDown() override { sample_count = 0; }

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
  sample_count = n;
  std::mt19937 random(4242);
  std::bernoulli_distribution bit(0.4);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<int16_t> features(static_cast<std::size_t>((m + kSpareRows) * n));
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
  sample_count = 0;
}

}  // namespace
