// The peers of a distributed selection over MPI: per step one reduction that
// brings every process the best candidate together with its row. Where the
// processes of a run are spread over several hosts, several to a host,
// those of a host first agree through shared memory and only one process
// per host takes part in the reduction over the network.
#pragma once

#include <cstdint>
#include <vector>

#include <mpi.h>

#include "distributed/feature_partition.h"
#include "estimate/dataset.h"
#include "select/selection_driver.h"

namespace mrmr::detail {

// How the processes agree on a step: by hosts where that pays (several
// hosts, and more processes than hosts), always in one reduction over every
// process, or by hosts whatever their number (so that one host shows the
// agreement through shared memory).
enum class StepExchange { automatic, flat, by_hosts };

class MpiPeers final : public SelectionPeers {
 public:
  // Collective over comm. `held` holds the rows of this process's block of
  // the partition (feature starts[rank] in its row 0); it is only read, and
  // must outlive the peers. Allocates the step buffers; where they cannot
  // be had the peers are made all the same (every process takes part in the
  // same calls, on making and on destroying them) but not ready().
  MpiPeers(MPI_Comm comm, const FeaturePartition& partition, const FeatureMatrix& held,
           int64_t sample_count, StepExchange exchange = StepExchange::automatic);
  // Whether this process has its step buffers: not collective, so a run
  // agrees on it (all_ok) before the first step.
  bool ready() const { return ready_; }
  ~MpiPeers();
  MpiPeers(const MpiPeers&) = delete;
  MpiPeers& operator=(const MpiPeers&) = delete;

  bool all_ok(bool ok) override;
  // Each process offers its best with that candidate's row; the reduction
  // keeps the row of the better offer, so that row() of the agreed feature
  // needs no further message.
  ScoredCandidate best(ScoredCandidate local, bool& stop) override;
  const uint64_t* row(int64_t feature, const uint64_t* local_row) override;
  int64_t most(int64_t value) override;
  bool reserve_planes(int64_t planes) override;
  const uint64_t* planes(int64_t feature, const uint64_t* local_planes, int32_t& levels) override;

  // Whether the processes of a host agree through shared memory.
  bool by_hosts() const { return shared_ != nullptr; }

 private:
  bool share_by_hosts(bool always);
  uint64_t* slot(int i) { return slots_ + static_cast<std::ptrdiff_t>(i) * slot_words_; }

  MPI_Comm comm_ = MPI_COMM_NULL;
  int rank_ = 0;
  const FeaturePartition& partition_;
  const FeatureMatrix& held_;
  int64_t first_ = 0;   // the feature in held_'s row 0
  int used_words_ = 0;  // words of a row that hold samples
  std::ptrdiff_t slot_words_ = 0;
  // Slots of a step: a sequence number, an offer (a vote and the row of its
  // candidate, padded with 0 words to a whole row of held_). By hosts, one
  // slot per process of the host and one for the agreed best, in memory
  // the host's processes share; else this process's offer and the agreed
  // best, in own_slots_.
  uint64_t* slots_ = nullptr;
  std::vector<uint64_t> own_slots_;
  std::vector<uint64_t> fallback_row_;  // a row asked for that is not the agreed best's
  bool ready_ = true;
  int64_t step_ = 0;
  MPI_Comm host_ = MPI_COMM_NULL;     // the processes of this host
  MPI_Comm leaders_ = MPI_COMM_NULL;  // one process per host, on those processes
  int host_rank_ = 0;
  int host_size_ = 1;
  MPI_Win window_ = MPI_WIN_NULL;
  uint64_t* shared_ = nullptr;
  MPI_Datatype vote_type_ = MPI_DATATYPE_NULL;
  std::vector<uint64_t> planes_;  // the last pick's planes, rows as held_'s
  MPI_Op best_op_ = MPI_OP_NULL;
};

}  // namespace mrmr::detail
