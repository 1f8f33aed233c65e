// The entry point shared by both programs: arguments, loading, ranking.
#pragma once

namespace mrmr::detail {

// Returns the exit status: 0 after a complete ranking, -1 for a wrong number
// of file names, 1 after any other failure (with its message printed), and 1
// after a failed write to standard output, which then says nothing more.
int run_driver(int argc, const char* const* argv);

}  // namespace mrmr::detail
