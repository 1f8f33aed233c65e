#include "front/program_output.h"

#include <iostream>

#include "files/messages.h"

namespace mrmr::detail {

void print_line(std::string_view line) { std::cout << line << std::endl; }

void print_usage() {
  print_line("Wrong number of parameters. See documentation for correct usage.");
}

void print_allocation_failure() {
  std::cout << "Space address: " << static_cast<void*>(nullptr) << " Exiting." << std::endl;
  print_line(kOutOfMemoryMessage);
}

void write_ranking_line(std::ostream& out, int64_t feature_index, float score) {
  out << feature_index + 1 << " " << score << std::endl;
}

void print_ranking_line(int64_t feature_index, float score) {
  write_ranking_line(std::cout, feature_index, score);
}

}  // namespace mrmr::detail
