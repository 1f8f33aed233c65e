// The agreement of a step among MPI processes (MpiPeers), run under mpirun
// with any number of processes: every process offers a best of its block,
// and every process must get the single-process pick (ties to the lowest
// feature, whichever blocks they come from), that candidate's score bits,
// a stop asked for by any process, and the row of the pick as its owner
// holds it, over many steps in a row, by every way of agreeing.
#include <mpi.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "distributed/feature_partition.h"
#include "distributed/mpi_peers.h"
#include "estimate/bit_rows.h"
#include "estimate/dataset.h"
#include "select/scored_candidate.h"

namespace mrmr::detail {
namespace {

constexpr int64_t kSamples = 130;  // three words of samples, the last in part
constexpr int64_t kWordsPerRow = 8;

// The row of feature f: words that differ between features and between
// the words of a row, 0 past the samples, as a dataset holds them.
std::vector<uint64_t> feature_row(int64_t f) {
  std::vector<uint64_t> row(kWordsPerRow, 0);
  const int64_t used = words_for_bits(kSamples);
  for (int64_t w = 0; w < used; ++w) {
    row[static_cast<std::size_t>(w)] =
        (static_cast<uint64_t>(f) + 1) * UINT64_C(0x9E3779B97F4A7C15) ^ static_cast<uint64_t>(w);
  }
  row[static_cast<std::size_t>(used - 1)] &= (UINT64_C(1) << (kSamples % 64)) - 1;
  return row;
}

// What each process offers at each step, and which processes ask to stop.
struct OfferCase {
  const char* name;
  // Features over the processes: fewer than processes leaves blocks empty.
  int64_t features_per_process_or_fewer;  // >0: per process; <0: total of -value
  // The score of a process's offer at a step (NaN: no candidate).
  float (*score)(int rank, int64_t step);
  // The candidate of its block a process offers (0 first, 1 last).
  int which;
  bool stop_from_last;
};

float all_equal(int, int64_t) { return 0.25f; }
float signed_zeros(int rank, int64_t step) {
  return (rank + step) % 2 == 0 ? -0.0f : 0.0f;
}
float few_values(int rank, int64_t step) {
  return static_cast<float>((static_cast<int64_t>(rank) * 7 + step * 3) % 3);
}
float some_without(int rank, int64_t step) {
  return (rank + step) % 3 == 0 ? NAN : static_cast<float>((rank * 5 + step) % 2);
}
float higher_ranks_better(int rank, int64_t step) {
  return static_cast<float>(rank) + (step % 2 == 0 ? 0.5f : 0.0f);
}

const OfferCase kCases[] = {
    {"EqualScoresEverywhere", 5, all_equal, 1, false},
    {"SignedZerosCountAsOne", 3, signed_zeros, 1, false},
    {"FewScoresTiesAcrossBlocks", 4, few_values, 0, false},
    {"ProcessesWithoutACandidate", 2, some_without, 1, false},
    {"EmptyBlocks", -3, few_values, 0, false},
    {"TheLastProcessWins", 6, higher_ranks_better, 1, false},
    {"AStopReachesEveryProcess", 3, few_values, 1, true},
};

constexpr StepExchange kExchanges[] = {StepExchange::automatic, StepExchange::flat,
                                       StepExchange::by_hosts};

struct World {
  int rank = 0;
  int size = 1;
};

World world() {
  World w;
  MPI_Comm_rank(MPI_COMM_WORLD, &w.rank);
  MPI_Comm_size(MPI_COMM_WORLD, &w.size);
  return w;
}

ScoredCandidate offer_of(const OfferCase& c, const FeaturePartition& partition, int rank,
                         int64_t step) {
  const int64_t first = partition.starts[static_cast<std::size_t>(rank)];
  const int64_t end = partition.starts[static_cast<std::size_t>(rank) + 1];
  const float score = c.score(rank, step);
  if (first == end || std::isnan(score)) return {};
  return {score, c.which == 0 ? first : end - 1};
}

class MpiPeersTest : public ::testing::TestWithParam<OfferCase> {};

TEST_P(MpiPeersTest, EveryProcessGetsThePickItsScoreAndItsOwnersRow) {
  const OfferCase& c = GetParam();
  const World w = world();
  const int64_t features = c.features_per_process_or_fewer > 0
                               ? c.features_per_process_or_fewer * w.size
                               : std::max<int64_t>(1, w.size + c.features_per_process_or_fewer);
  // Unequal weights, so that the blocks differ in length.
  std::vector<int32_t> weights;
  for (int r = 0; r < w.size; ++r) weights.push_back(1 + r % 2);
  const FeaturePartition partition = partition_features(features, weights);
  const int64_t first = partition.starts[static_cast<std::size_t>(w.rank)];
  const int64_t held_count = partition.starts[static_cast<std::size_t>(w.rank) + 1] - first;

  FeatureMatrix held;
  held.words_per_row = kWordsPerRow;
  held.feature_count = held_count;
  const auto words = static_cast<std::size_t>(std::max<int64_t>(held_count, 1) * kWordsPerRow);
  held.words.reset(static_cast<uint64_t*>(std::calloc(words, sizeof(uint64_t))));
  ASSERT_NE(held.words, nullptr);
  for (int64_t f = 0; f < held_count; ++f) {
    const std::vector<uint64_t> row = feature_row(first + f);
    std::memcpy(held.row(f), row.data(), row.size() * sizeof(uint64_t));
  }

  for (const StepExchange exchange : kExchanges) {
    SCOPED_TRACE("exchange " + std::to_string(static_cast<int>(exchange)));
    MpiPeers peers(MPI_COMM_WORLD, partition, held, kSamples, exchange);
    for (int64_t step = 0; step < 40; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      ScoredCandidate expected;
      for (int r = 0; r < w.size; ++r) merge_best(expected, offer_of(c, partition, r, step));
      const bool stop_asked = c.stop_from_last && step % 5 == 4;
      bool stop = stop_asked && w.rank == w.size - 1;
      const ScoredCandidate got = peers.best(offer_of(c, partition, w.rank, step), stop);
      // The same on every process, so that all leave alike on a failure.
      ASSERT_EQ(got.index, expected.index);
      EXPECT_EQ(std::bit_cast<uint32_t>(got.score), std::bit_cast<uint32_t>(expected.score));
      EXPECT_EQ(stop, stop_asked);
      if (got.index < 0) continue;
      // Every other step, a row besides the pick's: the one after it.
      const int64_t asked = step % 2 == 1 ? (got.index + 1) % features : got.index;
      const bool owned = asked >= first && asked < first + held_count;
      const uint64_t* row = peers.row(asked, owned ? held.row(asked - first) : nullptr);
      const std::vector<uint64_t> want = feature_row(asked);
      // EXPECT, not ASSERT: every process must go on to the next step's
      // collective.
      EXPECT_EQ(std::vector<uint64_t>(row, row + kWordsPerRow), want) << "row of " << asked;
    }
  }
}

// One process cannot have its step buffers (rows too long for any
// memory): the peers are made and destroyed on every process all the same,
// and the run agrees that it cannot go on, instead of that process leaving
// the collective calls that the others are in.
TEST(MpiPeersMemory, StepBuffersOneProcessCannotHaveLeaveNoProcessBehind) {
  const World w = world();
  const FeaturePartition partition = partition_features(w.size, std::vector<int32_t>(
                                                                    static_cast<std::size_t>(w.size), 1));
  FeatureMatrix held;
  held.feature_count = 1;
  held.words_per_row = w.rank == w.size - 1 ? int64_t{1} << 40 : kWordsPerRow;
  for (int round = 0; round < 2; ++round) {
    MpiPeers peers(MPI_COMM_WORLD, partition, held, kSamples, StepExchange::flat);
    EXPECT_EQ(peers.ready(), w.rank != w.size - 1);
    EXPECT_FALSE(peers.all_ok(peers.ready()));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MpiPeersTest, ::testing::ValuesIn(kCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace mrmr::detail

int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  ::testing::InitGoogleTest(&argc, argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  // One report, from process 0; every process's failures still set its status.
  if (rank != 0) {
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
  }
  int failed = RUN_ALL_TESTS();
  int any = 0;
  MPI_Allreduce(&failed, &any, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
  MPI_Finalize();
  return any != 0 ? 1 : 0;
}
