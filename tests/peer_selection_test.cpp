// Rankings by several processes, each holding one block of the features,
// against the ranking of one process: the same picks and score bits for
// every criterion and strategy, binary features and features of several
// levels (and blocks of each side by side), blocks even, uneven and empty,
// one class and many, ties; one agreement on the best per pick. The
// processes are threads joined by in-process peers (block_ranking.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "reference/block_ranking.h"
#include "reference/engine_picks.h"
#include "select/selection_driver.h"

namespace reference {
// Test names show the table by its name.
void PrintTo(const MixedTable& table, std::ostream* out) { *out << table.name; }
}  // namespace reference

using mrmr::Criterion;
using namespace mrmr::detail;
using reference::Pick;

namespace {

constexpr Criterion kCriteria[] = {Criterion::mid,  Criterion::miq,  Criterion::mim,
                                   Criterion::mifs, Criterion::jmi,  Criterion::disr,
                                   Criterion::jmim, Criterion::njmim, Criterion::cmim,
                                   Criterion::cife, Criterion::icap};
constexpr Strategy kStrategies[] = {Strategy::full, Strategy::lazy, Strategy::lazy_only};

const char* strategy_name(Strategy s) {
  return s == Strategy::full ? "full" : s == Strategy::lazy ? "lazy" : "lazy only";
}

// Block starts for `processes` processes: even, or random (empty blocks
// likely where there are many processes).
std::vector<int64_t> split(int64_t m, int processes, bool even, std::mt19937& random) {
  std::vector<int64_t> starts{0};
  if (even) {
    for (int p = 1; p <= processes; ++p) starts.push_back(m * p / processes);
    return starts;
  }
  for (int p = 1; p < processes; ++p) {
    starts.push_back(static_cast<int64_t>(random() % static_cast<uint32_t>(m + 1)));
  }
  starts.push_back(m);
  std::sort(starts.begin(), starts.end());
  return starts;
}

std::string blocks_text(const std::vector<int64_t>& starts) {
  std::ostringstream out;
  for (std::size_t p = 0; p + 1 < starts.size(); ++p) {
    out << (p == 0 ? "" : " ") << starts[p] << ".." << starts[p + 1];
  }
  return out.str();
}

using reference::MixedTable;

class PeerSelection : public testing::TestWithParam<MixedTable> {};

TEST_P(PeerSelection, EqualsOneProcessForEveryCriterionStrategyAndSplit) {
  const MixedTable& t = GetParam();
  std::mt19937 random(t.seed);
  const Dataset dataset = reference::mixed_dataset(t);
  for (const Criterion criterion : kCriteria) {
    SelectionRequest one;
    one.criterion = criterion;
    one.count = t.m;
    one.workers = 2;
    bool complete = false;
    const std::vector<Pick> all = reference::engine_picks(dataset, one, complete);
    ASSERT_TRUE(complete) << t.name;
    for (const Strategy strategy : kStrategies) {
      for (const int processes : {1, 2, 3, 5, 8}) {
        for (const bool even : {true, false}) {
          if (processes == 1 && !even) continue;
          const std::vector<int64_t> starts = split(t.m, processes, even, random);
          for (const int64_t count : {t.m, int64_t{6}}) {
            SelectionRequest request = one;
            request.count = count;
            request.strategy = strategy;
            request.workers = 1 + static_cast<int32_t>(random() % 3);
            const reference::BlockRanking got = reference::rank_in_blocks(dataset, request, starts);
            const std::vector<Pick> want(all.begin(), all.begin() + count);
            const std::string where = std::string(t.name) + ", criterion " +
                                      std::to_string(static_cast<int>(criterion)) + ", " +
                                      strategy_name(strategy) + ", blocks " +
                                      blocks_text(starts) + ", " + std::to_string(count) +
                                      " picks";
            EXPECT_EQ(got.fault, "") << where;
            EXPECT_TRUE(got.complete) << where;
            EXPECT_EQ(reference::first_difference(got.picks, want), "") << where;
            // One agreement on the best per pick.
            EXPECT_EQ(got.agreements, count) << where;
            if (HasFailure()) return;
          }
        }
      }
    }
  }
}

// The sink of the first process asks to stop (its output failed): every
// process ends stopped at the same step, none waits for the others and
// none reports the ranking complete, whether the stop comes with the first
// pick, on the way, or with the last.
TEST(PeerSelectionStop, EveryProcessEndsStopped) {
  const MixedTable table{"binary beside 5 levels", 100, 24, 3, 5, 10, 11};
  const Dataset dataset = reference::mixed_dataset(table);
  for (const Criterion criterion : {Criterion::mid, Criterion::miq, Criterion::jmi, Criterion::cmim}) {
    SelectionRequest request;
    request.criterion = criterion;
    request.count = 12;
    request.workers = 2;
    bool complete = false;
    const std::vector<Pick> all = reference::engine_picks(dataset, request, complete);
    for (const Strategy strategy : kStrategies) {
      request.strategy = strategy;
      for (const std::vector<int64_t>& starts :
           {std::vector<int64_t>{0, 24}, std::vector<int64_t>{0, 9, 9, 24}}) {
        for (const int64_t stop_at : {int64_t{0}, int64_t{4}, int64_t{11}}) {
          const reference::BlockRanking got =
              reference::rank_in_blocks(dataset, request, starts, stop_at);
          const std::string where = "criterion " + std::to_string(static_cast<int>(criterion)) +
                                    ", " + strategy_name(strategy) + ", blocks " +
                                    blocks_text(starts) + ", stop at pick " +
                                    std::to_string(stop_at);
          EXPECT_EQ(got.fault, "") << where;
          EXPECT_TRUE(got.stopped) << where;
          const std::vector<Pick> want(all.begin(), all.begin() + stop_at + 1);
          EXPECT_EQ(reference::first_difference(got.picks, want), "") << where;
        }
      }
    }
  }
}

// Four processes' lazy steps make far fewer pair estimates for a top 20 than
// the full sweep, and not many more than one process's: a run of several
// processes that fell back to the full sweep, or whose blocks each searched
// further than their own best, shows as a count near the full sweep's.
TEST(PeerSelectionWork, LazyStepsOfFourProcessesMakeFewerEstimates) {
  const MixedTable table{"binary, 2 classes", 400, 1200, 2, 2, 0, 12};
  const Dataset dataset = reference::mixed_dataset(table);
  const std::vector<int64_t> starts{0, 300, 600, 900, 1200};
  for (const Criterion criterion : {Criterion::mid, Criterion::miq, Criterion::cmim}) {
    SelectionRequest request;
    request.criterion = criterion;
    request.count = 20;
    request.workers = 2;
    request.strategy = Strategy::full;
    const reference::BlockRanking full = reference::rank_in_blocks(dataset, request, starts);
    request.strategy = Strategy::lazy;
    const reference::BlockRanking lazy = reference::rank_in_blocks(dataset, request, starts);
    EXPECT_EQ(reference::first_difference(lazy.picks, full.picks), "");
    EXPECT_EQ(full.pair_estimates, 19 * 1200 - 19 * 20 / 2);
    int64_t alone = 0;  // one process's lazy estimates
    request.pair_estimates = &alone;
    bool complete = false;
    reference::engine_picks(dataset, request, complete);
    EXPECT_LT(lazy.pair_estimates * 3, full.pair_estimates)
        << static_cast<int>(criterion) << ": " << lazy.pair_estimates;
    EXPECT_LT(lazy.pair_estimates, alone * 3 / 2)
        << static_cast<int>(criterion) << ": " << lazy.pair_estimates << ", one process " << alone;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, PeerSelection,
    testing::Values(MixedTable{"binary, 4 classes", 130, 37, 4, 2, 0, 1},
                    MixedTable{"binary, 1 class", 90, 23, 1, 2, 0, 2},
                    MixedTable{"binary, a word and a bit, 40 classes", 65, 30, 40, 2, 0, 3},
                    MixedTable{"5 levels, 3 classes", 120, 33, 3, 5, 0, 4},
                    MixedTable{"binary beside 256 levels", 300, 20, 2, 256, 12, 5},
                    MixedTable{"up to 7 levels, 1 class", 80, 25, 1, 7, 5, 6}),
    [](const testing::TestParamInfo<MixedTable>& param) { return "table" + std::to_string(param.index); });

}  // namespace
