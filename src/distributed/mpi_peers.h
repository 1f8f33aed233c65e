// The SelectionPeers of a distributed run over MPI: per step one reduction
// to the best candidate and one broadcast of the last pick's row.
#pragma once

#include <cstdint>
#include <vector>

#include <mpi.h>

#include "distributed/feature_partition.h"
#include "select/selection_driver.h"

namespace mrmr::detail {

struct MpiPeers {
  MPI_Comm comm = MPI_COMM_NULL;
  int rank = 0;
  const FeaturePartition* partition = nullptr;
  int used_words = 0;               // words of a row that hold samples
  std::vector<uint64_t> row;        // a received row, padded with 0 words
  MPI_Datatype candidate_type = MPI_DATATYPE_NULL;
  MPI_Op best_op = MPI_OP_NULL;
};

// Collective over comm; allocates the row buffer (throws std::bad_alloc).
void open_mpi_peers(MpiPeers& peers, MPI_Comm comm, const FeaturePartition& partition,
                    int64_t sample_count, int64_t words_per_row);
void close_mpi_peers(MpiPeers& peers);

SelectionPeers selection_peers(MpiPeers& peers);

}  // namespace mrmr::detail
