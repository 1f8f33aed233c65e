// The programs' entry point in the distributed build. Any way out but the
// collective one ends the whole job: an exception that escapes aborts it.
#include <exception>

#include <mpi.h>

#include "distributed/distributed_driver.h"
#include "front/program_output.h"
#include "output/standard_descriptors.h"

int main(int argc, char** argv) {
  mrmr::detail::open_standard_descriptors();
  int provided = 0;
  // Multiple: the watch on the peers sends and receives from a thread of
  // its own (distributed/peer_watch.h).
  MPI_Init_thread(&argc, &argv, MPI_THREAD_MULTIPLE, &provided);
  std::set_terminate([] {
    MPI_Abort(MPI_COMM_WORLD, mrmr::detail::kExitFailure);
    std::abort();
  });
  int status = mrmr::detail::kExitFailure;
  try {
    status = mrmr::detail::run_distributed(argc, argv, MPI_COMM_WORLD);
  } catch (...) {
    MPI_Abort(MPI_COMM_WORLD, mrmr::detail::kExitFailure);
  }
  MPI_Finalize();
  return status;
}
