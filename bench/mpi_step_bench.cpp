// The cost of a selection step's agreement among MPI processes, without the
// scoring: every process offers a best candidate of its block (the winner
// moving among the processes from step to step, with ties across blocks),
// and every process then takes the pick's row.
//
//     mpirun -np P mpi_step_bench [N samples] [M features] [steps] [rounds]
//
// Four ways are timed in turns, round after round, so that a change in the
// load of the machine falls on all alike; rank 0 prints the median over the
// rounds of each way's time per step, in microseconds:
//   peers    MpiPeers::best and row as a run makes them: one reduction that
//            carries the row, by hosts where there are several hosts and
//            more processes than hosts (the processes of a host agreeing
//            through shared memory, one of them in the reduction)
//   flat     the same in one reduction over every process
//   two      the earlier way: a reduction of the votes, then a broadcast of
//            the row from its owner
//   round    one MPI_Allreduce of a single int: the reduction's message
//            rounds alone, what any agreement among the processes costs
#include <mpi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "distributed/feature_partition.h"
#include "distributed/mpi_peers.h"
#include "estimate/bit_rows.h"
#include "estimate/dataset.h"
#include "select/scored_candidate.h"

namespace {

using namespace mrmr::detail;

// The score process `rank` offers at `step`: a few distinct values, so that
// equal scores in several blocks are frequent.
float offered_score(int64_t step, int rank) {
  const auto mixed = static_cast<uint64_t>(step) * UINT64_C(0x9E3779B97F4A7C15) +
                     static_cast<uint64_t>(rank) * UINT64_C(0xBF58476D1CE4E5B9);
  return static_cast<float>(static_cast<int>((mixed >> 40) % 4));
}

struct Vote {
  ScoredCandidate best;
  int32_t stop = 0;
};

void better_vote(void* in, void* inout, int* length, MPI_Datatype* /*type*/) {
  const auto* from = static_cast<const Vote*>(in);
  auto* into = static_cast<Vote*>(inout);
  for (int i = 0; i < *length; ++i) {
    ScoredCandidate best = from[i].best;
    merge_best(best, into[i].best);
    into[i].best = best;
    into[i].stop |= from[i].stop;
  }
}

struct Run {
  MPI_Comm comm;
  int rank;
  const FeaturePartition& partition;
  const FeatureMatrix& held;
  int used_words;
  int64_t steps;
};

ScoredCandidate local_offer(const Run& run, int64_t step) {
  const int64_t first = run.partition.starts[static_cast<std::size_t>(run.rank)];
  const int64_t count = run.partition.starts[static_cast<std::size_t>(run.rank) + 1] - first;
  if (count == 0) return {};
  return {offered_score(step, run.rank), first + step % count};
}

uint64_t checksum = 0;  // keeps the rows read

double time_peers(const Run& run, MpiPeers& peers) {
  MPI_Barrier(run.comm);
  const double start = MPI_Wtime();
  const int64_t first = run.partition.starts[static_cast<std::size_t>(run.rank)];
  const int64_t end = run.partition.starts[static_cast<std::size_t>(run.rank) + 1];
  for (int64_t s = 0; s < run.steps; ++s) {
    bool stop = false;
    const ScoredCandidate best = peers.best(local_offer(run, s), stop);
    const bool owned = best.index >= first && best.index < end;
    checksum += peers.row(best.index, owned ? run.held.row(best.index - first) : nullptr)[0];
  }
  return (MPI_Wtime() - start) / static_cast<double>(run.steps);
}

double time_two(const Run& run, MPI_Datatype vote_type, MPI_Op op, std::vector<uint64_t>& row) {
  MPI_Barrier(run.comm);
  const double start = MPI_Wtime();
  const int64_t first = run.partition.starts[static_cast<std::size_t>(run.rank)];
  for (int64_t s = 0; s < run.steps; ++s) {
    const Vote mine{local_offer(run, s), 0};
    Vote found;
    MPI_Allreduce(&mine, &found, 1, vote_type, op, run.comm);
    const int owner = feature_owner(run.partition, found.best.index);
    if (owner == run.rank) {
      const uint64_t* from = run.held.row(found.best.index - first);
      std::copy(from, from + run.used_words, row.begin());
    }
    MPI_Bcast(row.data(), run.used_words, MPI_UINT64_T, owner, run.comm);
    checksum += row[0];
  }
  return (MPI_Wtime() - start) / static_cast<double>(run.steps);
}

double time_round(const Run& run) {
  MPI_Barrier(run.comm);
  const double start = MPI_Wtime();
  for (int64_t s = 0; s < run.steps; ++s) {
    int mine = static_cast<int>(s) + run.rank;
    int most = 0;
    MPI_Allreduce(&mine, &most, 1, MPI_INT, MPI_MAX, run.comm);
    checksum += static_cast<uint64_t>(most);
  }
  return (MPI_Wtime() - start) / static_cast<double>(run.steps);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0;
  int size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  const int64_t samples = argc > 1 ? std::atoll(argv[1]) : 20000;
  const int64_t features = argc > 2 ? std::atoll(argv[2]) : 20000;
  const int64_t steps = argc > 3 ? std::atoll(argv[3]) : 2000;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  if (samples < 1 || features < 1 || steps < 1 || rounds < 1) {
    if (rank == 0) std::fprintf(stderr, "usage: mpi_step_bench [N] [M] [steps] [rounds]\n");
    MPI_Finalize();
    return 2;
  }
  const FeaturePartition partition =
      partition_features(features, std::vector<int32_t>(static_cast<std::size_t>(size), 1));
  const int64_t first = partition.starts[static_cast<std::size_t>(rank)];
  const int64_t held_count = partition.starts[static_cast<std::size_t>(rank) + 1] - first;
  FeatureMatrix held;
  held.words_per_row = words_for_bits(samples);
  std::vector<uint64_t> words(static_cast<std::size_t>(std::max<int64_t>(held_count, 1) *
                                                       held.words_per_row));
  for (std::size_t w = 0; w < words.size(); ++w) words[w] = w * UINT64_C(0x9E3779B97F4A7C15);
  held.words = std::unique_ptr<uint64_t[], FreeDeleter>(
      static_cast<uint64_t*>(std::malloc(words.size() * sizeof(uint64_t))));
  std::memcpy(held.words.get(), words.data(), words.size() * sizeof(uint64_t));
  held.feature_count = held_count;

  const Run run{MPI_COMM_WORLD, rank, partition, held, static_cast<int>(held.words_per_row),
                steps};
  std::optional<MpiPeers> peers(std::in_place, MPI_COMM_WORLD, partition, held, samples);
  std::optional<MpiPeers> flat(std::in_place, MPI_COMM_WORLD, partition, held, samples,
                               StepExchange::flat);
  MPI_Datatype vote_type = MPI_DATATYPE_NULL;
  MPI_Type_contiguous(static_cast<int>(sizeof(Vote)), MPI_BYTE, &vote_type);
  MPI_Type_commit(&vote_type);
  MPI_Op op = MPI_OP_NULL;
  MPI_Op_create(better_vote, 1, &op);
  std::vector<uint64_t> row(static_cast<std::size_t>(held.words_per_row));

  std::vector<double> with_peers, with_flat, with_two, with_round;
  for (int r = 0; r < rounds; ++r) {
    with_peers.push_back(time_peers(run, *peers));
    with_flat.push_back(time_peers(run, *flat));
    with_two.push_back(time_two(run, vote_type, op, row));
    with_round.push_back(time_round(run));
  }
  // The slowest process's time is the step's.
  double times[4] = {median(with_peers), median(with_flat), median(with_two),
                     median(with_round)};
  double slowest[4];
  MPI_Reduce(times, slowest, 4, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
  const bool by_hosts = peers->by_hosts();
  if (rank == 0) {
    std::printf("P=%d N=%lld M=%lld, %lld steps x %d rounds, us per step (median): "
                "peers%s %.1f, flat %.1f, two %.1f, round %.1f; peers/two %.2f (checksum %llu)\n",
                size, static_cast<long long>(samples), static_cast<long long>(features),
                static_cast<long long>(steps), rounds, by_hosts ? " (by hosts)" : "",
                slowest[0] * 1e6, slowest[1] * 1e6, slowest[2] * 1e6, slowest[3] * 1e6,
                slowest[0] / slowest[2],
                static_cast<unsigned long long>(checksum % 1000u));
  }
  flat.reset();
  peers.reset();
  MPI_Op_free(&op);
  MPI_Type_free(&vote_type);
  MPI_Finalize();
  return 0;
}
