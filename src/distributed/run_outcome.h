// How far a distributed run got, agreed on by all its processes after each
// phase of the reading, so that every process stops at the same point with
// the same exit status and rank 0 prints the one message.
#pragma once

#include <string>

#include <mpi.h>

namespace mrmr::detail {

// silent: a failure after which nothing can be printed (standard output
// itself failed); exit status 1.
enum class Problem { none, usage, allocation, message, silent };

struct RunOutcome {
  Problem problem = Problem::none;
  std::string message;  // for Problem::message
};

inline RunOutcome failure_message(std::string message) {
  return {message.empty() ? Problem::none : Problem::message, std::move(message)};
}

// Collective over comm: the outcome of the lowest-numbered process that has
// a problem (the processes' blocks lie in file order, so its fault is the
// first in the file), on every process; none when no process has one.
RunOutcome agree_on_outcome(MPI_Comm comm, const RunOutcome& local);

// Prints the problem's line (rank 0 only) and gives the exit status.
int report_outcome(const RunOutcome& outcome, int rank);

}  // namespace mrmr::detail
