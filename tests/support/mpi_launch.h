// What the tests of the MPI programs share: shell commands built from
// quoted words, and the launcher of the processes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// The text as one shell word.
std::string quoted(const std::string& text);

// Appends the program and its arguments, each quoted, space-separated.
void append_words(std::string& command, const std::string& program,
                  const std::vector<std::string>& args);

// The command that starts the processes: MRMR_MPI_LAUNCHER when set (its
// words taken as they are; tests/cluster/netns-cluster.sh), else this
// machine's mpirun (MPIEXEC_PATH of the test's build), with more processes
// than cores allowed.
std::string mpi_launcher();

struct ShellOutcome {
  std::string out;
  int status = -1;  // the exit status, or 128 + signal
};

// Runs a shell command, standard output captured and standard error into
// `errors`.
ShellOutcome run_shell(const std::string& command, const std::filesystem::path& errors);

}  // namespace test_support
