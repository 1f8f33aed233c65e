#include "front/run_driver.h"

#include <new>
#include <string>

#include "base/room_to_start.h"
#include "front/program_output.h"
#include "mrmr/mrmr.h"
#include "front/program_criterion.h"

namespace mrmr::detail {

namespace {

// A failed write to standard output ends the run with status 1 and nothing
// more said: there is nowhere left to say it.
int fail(const mrmr::Status& status) {
  switch (status.code) {
    case mrmr::Status::Code::out_of_memory:
      print_allocation_failure();
      break;
    case mrmr::Status::Code::stopped:  // a ranking line could not be written
      break;
    case mrmr::Status::Code::ok:
    case mrmr::Status::Code::bad_input:
      print_line(status.message);
      break;
  }
  return kExitFailure;
}

int usage() { return print_usage() ? kExitUsage : kExitFailure; }

int load_and_rank(int argc, const char* const* argv) {
  if (argc < 2) return usage();
  // The header is read, and the memory set aside, before the number of file
  // names is judged further.
  mrmr::DatasetReader reader;
  mrmr::Status status = reader.open(argv[1]);
  if (!status.ok()) return fail(status);
  if (argc > 3) return usage();
  mrmr::Dataset dataset;
  status = argc == 2 ? reader.read_text(dataset) : reader.read_packed(argv[2], dataset);
  if (!status.ok()) return fail(status);

  const mrmr::RankOptions options{program_criterion, 0, 0};
  status = mrmr::rank_while(dataset, options, print_ranking_line);
  if (!status.ok()) return fail(status);
  return 0;
}

}  // namespace

int run_driver(int argc, const char* const* argv) {
  if (!room_to_start()) {
    print_allocation_failure();
    return kExitFailure;
  }
  // The library reports its own failed allocations; this catches those of
  // the few strings made here, such as the file names.
  try {
    return load_and_rank(argc, argv);
  } catch (const std::bad_alloc&) {
    print_allocation_failure();
    return kExitFailure;
  }
}

}  // namespace mrmr::detail
