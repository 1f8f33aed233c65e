// The mrmr command: rank or convert the dataset files people have.
#pragma once

namespace mrmr_cli {

// Exit statuses of the command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // bad input, a failed read or write
inline constexpr int kExitUsage = 2;    // bad command line

class RankingRun;

// Parses the command line, runs the command and returns the exit status.
int run(int argc, char** argv);
// The same as one process of a run (ranking_run.h); every process must be
// given the same command line. Throws std::bad_alloc where the command's own
// strings and tables cannot be had.
int run(int argc, char** argv, RankingRun& how);
// The message of a failed allocation, written without allocating; the exit
// status.
int report_no_memory();

}  // namespace mrmr_cli
