// The entry point of the distributed programs: every process of comm runs it;
// each loads and ranks only its block of the features, and rank 0 prints the
// lines the single-process program prints. Processes given other programs or
// other numbers of file names than process 0 are refused before any file is
// opened, with one line naming the first of them.
#pragma once

#include <mpi.h>

namespace mrmr::detail {

// The exit status, the same on every process (that of run_driver).
int run_distributed(int argc, const char* const* argv, MPI_Comm comm);

}  // namespace mrmr::detail
