// The mrmr command as one process of a run under MPI: each process reads
// and holds one block of the features (in proportion to its threads, as
// the distributed programs share them), every outcome is agreed, and
// process 0 alone writes the results and the messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <mpi.h>

#include "cli/ranking_run.h"
#include "distributed/feature_partition.h"

namespace mrmr::detail {

class MpiRankingRun final : public mrmr_cli::RankingRun {
 public:
  // Collective over comm.
  explicit MpiRankingRun(MPI_Comm comm);

  bool speaks() const override { return rank_ == 0; }
  mrmr::Status agree(const mrmr::Status& local) override;
  mrmr::Status load(const mrmr_cli::Request& request, mrmr_cli::LoadedInput& input,
                    const mrmr_cli::ReadingProgress& progress) override;
  mrmr::Status rank(const mrmr_cli::LoadedInput& input, const mrmr::RankOptions& options,
                    const mrmr::PickHandler& on_pick, std::vector<float>& relevance) override;

  // Collective: the first process given another command line than process
  // 0's, named in a message; empty when all were given the same.
  std::string command_line_difference(int argc, const char* const* argv);
  // Collective: process 0's exit status, which every process ends with.
  int agreed_status(int status);

 private:
  // The block of this process among feature_total features.
  mrmr::FeatureBlock choose_block(int64_t feature_total);
  // After a read: this process's block alone (a form read whole is cut
  // down to it, planes and all), and the names and facts of the features
  // on process 0 alone.
  mrmr::Status keep_block(mrmr_cli::LoadedInput& input);
  // Collective: whether every process read the same samples, labels and
  // feature count as process 0.
  mrmr::Status compare_reads(const mrmr_cli::Request& request,
                             const mrmr_cli::LoadedInput& input);

  MPI_Comm comm_;
  int rank_ = 0;
  int size_ = 1;
  int32_t threads_ = 1;
  std::vector<int32_t> weights_;  // each process's threads
  FeaturePartition partition_;
  bool chosen_ = false;  // the block was chosen before the rows were read
};

}  // namespace mrmr::detail
