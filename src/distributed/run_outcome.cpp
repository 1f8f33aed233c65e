/*
 * Settles on one outcome by taking a minimum over ranks and broadcasting from the winner, then
 * maps that outcome to an exit status. Every process of comm has to make the agreement call, since
 * its steps are collective.
 */
#include "distributed/run_outcome.h"

#include "front/program_output.h"

namespace mrmr::detail {

RunOutcome agree_on_outcome(MPI_Comm comm, const RunOutcome& local) {
  int rank = 0;
  int size = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &size);
  // With four processes and problems on ranks 2 and 3, the offers are 4, 4, 2, 3 and rank 2 wins;
  // a minimum equal to size means no problem anywhere.
  int mine = local.problem == Problem::none ? size : rank;
  int first = size;
  MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, comm);
  if (first == size) return {};
  int header[2] = {static_cast<int>(local.problem), static_cast<int>(local.message.size())};
  MPI_Bcast(header, 2, MPI_INT, first, comm);
  RunOutcome agreed{static_cast<Problem>(header[0]), local.message};
  // Receivers need the length first, to make room before the characters arrive.
  agreed.message.resize(static_cast<std::size_t>(header[1]));
  MPI_Bcast(agreed.message.data(), header[1], MPI_CHAR, first, comm);
  return agreed;
}

int report_outcome(const RunOutcome& outcome, int rank) {
  switch (outcome.problem) {
    case Problem::none:
      return 0;
    case Problem::usage:
      return rank != 0 || print_usage() ? kExitUsage : kExitFailure;
    case Problem::silent:
      return kExitFailure;
    case Problem::allocation:
      if (rank == 0) print_allocation_failure();
      return kExitFailure;
    case Problem::message:
      break;
  }
  if (rank == 0) print_line(outcome.message);
  return kExitFailure;
}

}  // namespace mrmr::detail
