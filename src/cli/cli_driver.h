// The mrmr command: rank or convert the dataset files people have.
#pragma once

namespace mrmr_cli {

// Exit statuses of the command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // bad input, a failed read or write
inline constexpr int kExitUsage = 2;    // bad command line

// Parses the command line, runs the command and returns the exit status.
int run(int argc, char** argv);

}  // namespace mrmr_cli
