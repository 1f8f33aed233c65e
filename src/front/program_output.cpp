/*
 * Sends messages and ranking lines through the shared standard_output(), passing its success flag
 * back to the caller; write_ranking_line alone formats onto a stream the caller supplies.
 */
#include "front/program_output.h"

#include "files/messages.h"
#include "output/checked_output.h"

namespace mrmr::detail {

bool print_line(std::string_view line) { return standard_output().line(line); }

bool print_usage() {
  return print_line("Wrong number of parameters. See documentation for correct usage.");
}

// The second line is tried only after the first was written.
bool print_allocation_failure() {
  // The null address as a stream writes a pointer: "0".
  return print_line("Space address: 0 Exiting.") && print_line(kOutOfMemoryMessage);
}

void write_ranking_line(std::ostream& out, int64_t feature_index, float score) {
  out << feature_index + 1 << " " << score << std::endl;
}

bool print_ranking_line(int64_t feature_index, float score) {
  return standard_output().ranking_line(feature_index, score);
}

}  // namespace mrmr::detail
