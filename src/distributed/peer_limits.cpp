/*
 * Goes through the inputs in order and refuses at the first that is standard input, but only when
 * there are several processes.
 */
#include "distributed/peer_limits.h"

#include "files/input_stream.h"
#include "files/messages.h"

namespace mrmr::detail {

std::string refused_across_processes(const mrmr_cli::Request& request, int processes) {
  if (processes <= 1) return {};
  for (const std::string& input : request.inputs) {
    if (input == kStandardInput) {
      return file_message(input, "standard input reaches one process only; name a file");
    }
  }
  return {};
}

}  // namespace mrmr::detail
