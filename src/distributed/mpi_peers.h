// The peers of a distributed selection over MPI: per step one reduction to
// the best candidate and one broadcast of the last pick's row.
#pragma once

#include <cstdint>
#include <vector>

#include <mpi.h>

#include "distributed/feature_partition.h"
#include "select/selection_driver.h"

namespace mrmr::detail {

class MpiPeers final : public SelectionPeers {
 public:
  // Collective over comm; allocates the row buffer (throws std::bad_alloc).
  MpiPeers(MPI_Comm comm, const FeaturePartition& partition, int64_t sample_count,
           int64_t words_per_row);
  ~MpiPeers();
  MpiPeers(const MpiPeers&) = delete;
  MpiPeers& operator=(const MpiPeers&) = delete;

  bool all_ok(bool ok) override;
  ScoredCandidate best(ScoredCandidate local, bool& stop) override;
  const uint64_t* row(int64_t feature, const uint64_t* local_row) override;
  int64_t most(int64_t value) override;
  bool reserve_planes(int64_t planes) override;
  const uint64_t* planes(int64_t feature, const uint64_t* local_planes, int32_t& levels) override;

 private:
  MPI_Comm comm_ = MPI_COMM_NULL;
  int rank_ = 0;
  const FeaturePartition& partition_;
  int used_words_ = 0;         // words of a row that hold samples
  std::vector<uint64_t> row_;  // the last pick's row, padded with 0 words
  int64_t words_per_row_ = 0;
  std::vector<uint64_t> planes_;  // the last pick's planes, rows as row_
  MPI_Datatype candidate_type_ = MPI_DATATYPE_NULL;
  MPI_Op best_op_ = MPI_OP_NULL;
};

}  // namespace mrmr::detail
