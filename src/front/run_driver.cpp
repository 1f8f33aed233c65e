#include "front/run_driver.h"

#include <string>

#include "front/program_output.h"
#include "mrmr/mrmr.h"
#include "front/program_criterion.h"

namespace mrmr::detail {

namespace {

int fail(const mrmr::Status& status) {
  if (status.code == mrmr::Status::Code::out_of_memory) {
    print_allocation_failure();
  } else {
    print_line(status.message);
  }
  return kExitFailure;
}

}  // namespace

int run_driver(int argc, const char* const* argv) {
  if (argc < 2) {
    print_usage();
    return kExitUsage;
  }
  // The header is read, and the memory set aside, before the number of file
  // names is judged further.
  mrmr::DatasetReader reader;
  mrmr::Status status = reader.open(argv[1]);
  if (!status.ok()) return fail(status);
  if (argc > 3) {
    print_usage();
    return kExitUsage;
  }
  mrmr::Dataset dataset;
  status = argc == 2 ? reader.read_text(dataset) : reader.read_packed(argv[2], dataset);
  if (!status.ok()) return fail(status);

  const mrmr::RankOptions options{
program_criterion, 0, 0};
  status = mrmr::rank(dataset, options, print_ranking_line);
  if (!status.ok()) return fail(status);
  return 0;
}

}  // namespace mrmr::detail
