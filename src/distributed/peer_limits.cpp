#include "distributed/peer_limits.h"

#include "estimate/feature_levels.h"
#include "files/input_stream.h"
#include "files/messages.h"
#include "library/dataset_data.h"

namespace mrmr::detail {

namespace {

std::string one_process_only(const std::string& what) {
  return what + " ranked by one process only (mpirun -n 1), not yet by several";
}

}  // namespace

std::string refused_across_processes(const mrmr_cli::Request& request, int processes,
                                     const mrmr::Dataset* read) {
  if (processes <= 1) return {};
  if (request.criterion != Criterion::mid && request.criterion != Criterion::miq) {
    return one_process_only("--criterion=" + std::string(criterion_name(request.criterion)) +
                            " is");
  }
  for (const std::string& input : request.inputs) {
    if (input == kStandardInput) {
      return file_message(input, "standard input reaches one process only; name a file");
    }
  }
  if (read != nullptr && has_leveled_features(DatasetAccess::data(*read).engine)) {
    return one_process_only("features of more than two levels are");
  }
  return {};
}

}  // namespace mrmr::detail
