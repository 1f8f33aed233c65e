// The mrmr command in the distributed build, run as several processes under
// mpirun: `mpirun -n 4 mrmr rank --top 1000 ...`. Every process is given the
// same command line; process 0 writes what the command writes alone. Any
// way out but the collective one ends the whole job: an exception that
// escapes aborts it.
#include <exception>
#include <new>
#include <string>

#include <mpi.h>
#include <unistd.h>

#include "cli/cli_driver.h"
#include "cli/command_line.h"
#include "distributed/mpi_ranking_run.h"
#include "distributed/peer_watch.h"
#include "output/checked_output.h"
#include "output/standard_descriptors.h"
#include "output/temporary_files.h"

namespace {

// The file the messages on a lost process name.
std::string watched_input(int argc, char** argv) {
  mrmr_cli::Request request;
  std::string problem;
  if (!mrmr_cli::parse_command_line(argc, argv, request, problem)) return {};
  if (mrmr_cli::input_form(request) == mrmr_cli::InputForm::plink) {
    return mrmr_cli::plink_prefix(request);
  }
  return request.inputs.empty() ? std::string() : request.inputs[0];
}

int run(int argc, char** argv, MPI_Comm comm) {
  // A peer lost from here on ends every process that notices it, with the
  // command's message on standard error.
  const mrmr::detail::PeerWatch watch(comm, watched_input(argc, argv), STDERR_FILENO, "mrmr: ");
  mrmr::detail::MpiRankingRun run(comm);
  const std::string differs = run.command_line_difference(argc, argv);
  if (!differs.empty()) {
    if (run.speaks()) {
      const std::string line = "mrmr: " + differs + "\n";
      mrmr::detail::write_all(STDERR_FILENO, line.data(), line.size());
    }
    return mrmr_cli::kExitUsage;
  }
  return run.agreed_status(mrmr_cli::run(argc, argv, run));
}

}  // namespace

int main(int argc, char** argv) {
  mrmr::detail::open_standard_descriptors();
  int provided = 0;
  // Multiple: the watch on the peers sends and receives from a thread of
  // its own (distributed/peer_watch.h).
  MPI_Init_thread(&argc, &argv, MPI_THREAD_MULTIPLE, &provided);
  std::set_terminate([] {
    MPI_Abort(MPI_COMM_WORLD, mrmr_cli::kExitFailure);
    std::abort();
  });
  mrmr::detail::remove_temporary_files_on_signals();
  int status = mrmr_cli::kExitFailure;
  try {
    status = run(argc, argv, MPI_COMM_WORLD);
  } catch (const std::bad_alloc&) {
    mrmr_cli::report_no_memory();
    MPI_Abort(MPI_COMM_WORLD, mrmr_cli::kExitFailure);
  } catch (...) {
    MPI_Abort(MPI_COMM_WORLD, mrmr_cli::kExitFailure);
  }
  MPI_Finalize();
  return status;
}
