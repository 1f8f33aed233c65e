// Rankings through MpiPeers under mpirun against the ranking of one process:
// every process generates the same tables, holds one block of each (blocks
// in proportion to unequal weights, some empty where there are more
// processes than features), and ranks it with every criterion and
// strategy; each compares its picks, score bits included, with the ranking
// of the whole table by itself alone. Process 0 prints "ok" and the number
// of rankings, or the first difference any process found; the status is 0
// only when there was none.
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "distributed/feature_partition.h"
#include "distributed/mpi_peers.h"
#include "reference/block_ranking.h"
#include "reference/engine_picks.h"

using mrmr::Criterion;
using namespace mrmr::detail;

namespace {

constexpr Criterion kCriteria[] = {Criterion::mid,  Criterion::miq,  Criterion::mim,
                                   Criterion::mifs, Criterion::jmi,  Criterion::disr,
                                   Criterion::jmim, Criterion::njmim, Criterion::cmim,
                                   Criterion::cife, Criterion::icap};

const reference::MixedTable kTables[] = {
    {"binary, 3 classes", 150, 29, 3, 2, 0, 7},
    {"binary beside 256 levels", 200, 17, 2, 256, 9, 8},
    {"up to 6 levels, 1 class", 90, 21, 1, 6, 4, 9},
    {"three features", 70, 3, 2, 4, 1, 10},
};

std::string check(MPI_Comm comm, int& runs) {
  std::string found;
  int rank = 0;
  int size = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &size);
  std::vector<int32_t> weights(static_cast<std::size_t>(size));
  for (int p = 0; p < size; ++p) weights[static_cast<std::size_t>(p)] = 1 + p % 3;
  for (const reference::MixedTable& table : kTables) {
    const Dataset whole = reference::mixed_dataset(table);
    const FeaturePartition partition = partition_features(table.m, weights);
    const int64_t first = partition.starts[static_cast<std::size_t>(rank)];
    const int64_t last = partition.starts[static_cast<std::size_t>(rank) + 1];
    const Dataset block = reference::dataset_block(whole, first, last);
    MpiPeers peers(comm, partition, block.features, table.n);
    for (const Criterion criterion : kCriteria) {
      for (const Strategy strategy : {Strategy::full, Strategy::lazy, Strategy::lazy_only}) {
        for (const int64_t count : {table.m, std::min<int64_t>(table.m, 5)}) {
          SelectionRequest request;
          request.criterion = criterion;
          request.count = count;
          request.workers = 2;
          bool complete = false;
          const std::vector<reference::Pick> want =
              reference::engine_picks(whole, request, complete);
          request.strategy = strategy;
          request.first_feature = first;
          request.feature_total = table.m;
          request.peers = &peers;
          const std::vector<reference::Pick> got =
              reference::engine_picks(block, request, complete);
          ++runs;
          const std::string difference = reference::first_difference(got, want);
          if (found.empty() && (!complete || !difference.empty())) {
            found = std::string(table.name) + ", criterion " +
                   std::to_string(static_cast<int>(criterion)) + ", strategy " +
                   std::to_string(static_cast<int>(strategy)) + ", " + std::to_string(count) +
                   " picks, process " + std::to_string(rank) + ": " +
                   (complete ? difference : "not complete");
          }
        }
      }
    }
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  int runs = 0;
  // Every process makes every ranking, whatever it found, so that none
  // waits for another that has stopped.
  const std::string found = check(MPI_COMM_WORLD, runs);
  int mine = found.empty() ? 0 : 1;
  int any = 0;
  MPI_Allreduce(&mine, &any, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  if (any != 0) {
    // The lowest process with a difference tells it.
    int first = mine != 0 ? rank : 1 << 30;
    int lowest = 0;
    MPI_Allreduce(&first, &lowest, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    if (rank == lowest) std::printf("%s\n", found.c_str());
  } else if (rank == 0) {
    std::printf("ok %d\n", runs);
  }
  std::fflush(stdout);
  MPI_Finalize();
  return any != 0 ? 1 : 0;
}
