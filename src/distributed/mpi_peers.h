// The peers of a distributed selection over MPI: per step one reduction that
// brings every process the best candidate together with its row.
#pragma once

#include <cstdint>
#include <vector>

#include <mpi.h>

#include "distributed/feature_partition.h"
#include "estimate/dataset.h"
#include "select/selection_driver.h"

namespace mrmr::detail {

class MpiPeers final : public SelectionPeers {
 public:
  // Collective over comm. `held` holds the rows of this process's block of
  // the partition (feature starts[rank] in its row 0); it is only read, and
  // must outlive the peers. Allocates the step buffers (throws
  // std::bad_alloc).
  MpiPeers(MPI_Comm comm, const FeaturePartition& partition, const FeatureMatrix& held,
           int64_t sample_count);
  ~MpiPeers();
  MpiPeers(const MpiPeers&) = delete;
  MpiPeers& operator=(const MpiPeers&) = delete;

  bool all_ok(bool ok) override;
  // Each process offers its best with that candidate's row; the reduction
  // keeps the row of the better offer, so that row() of the agreed feature
  // needs no further message.
  ScoredCandidate best(ScoredCandidate local, bool& stop) override;
  const uint64_t* row(int64_t feature, const uint64_t* local_row) override;

 private:
  MPI_Comm comm_ = MPI_COMM_NULL;
  int rank_ = 0;
  const FeaturePartition& partition_;
  const FeatureMatrix& held_;
  int64_t first_ = 0;          // the feature in held_'s row 0
  int used_words_ = 0;         // words of a row that hold samples
  // An offer and the agreed best, each a vote followed by a row padded
  // with 0 words to a whole row of held_.
  std::vector<uint64_t> offer_;
  std::vector<uint64_t> agreed_;
  MPI_Datatype vote_type_ = MPI_DATATYPE_NULL;
  MPI_Op best_op_ = MPI_OP_NULL;
};

}  // namespace mrmr::detail
