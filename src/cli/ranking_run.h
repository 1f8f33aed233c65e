// How the mrmr command runs a ranking: in this process alone, or as one of
// several processes that each hold one block of the features and agree on
// every outcome. The command takes the same steps either way; only the
// process that speaks writes the results and the messages.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/command_line.h"
#include "cli/input_files.h"
#include "mrmr/mrmr.h"

namespace mrmr_cli {

class RankingRun {
 public:
  virtual ~RankingRun() = default;

  // Whether this process writes the output, the progress and the messages.
  virtual bool speaks() const { return true; }
  // The problem that ends the command, the same on every process: the
  // first in process order of those the processes had (ok when none had
  // one). Every process calls it at the same points.
  virtual mrmr::Status agree(const mrmr::Status& local) { return local; }
  // Reads the input (of a run of several processes: this process's block
  // of the features, input.feature_total the whole input's count); the
  // outcome is agreed.
  virtual mrmr::Status load(const Request& request, LoadedInput& input,
                            const ReadingProgress& progress) {
    return load_input(request, input, progress);
  }
  // Ranks the input as mrmr::rank_while does, the handler called on the
  // process that speaks, `relevance` there receiving that of every feature
  // of the input before the first pick; the outcome is agreed.
  virtual mrmr::Status rank(const LoadedInput& input, const mrmr::RankOptions& options,
                            const mrmr::PickHandler& on_pick, std::vector<float>& relevance) {
    return mrmr::rank_while(input.dataset, options, on_pick, &relevance);
  }
};

}  // namespace mrmr_cli
