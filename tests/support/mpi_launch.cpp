/*
 * Builds command lines for /bin/sh, where quoting keeps each word whole, and runs them through
 * run_program with standard error sent to a file.
 */
#include "support/mpi_launch.h"

#include <cstdlib>

#include "support/child_process.h"

namespace test_support {

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
      // one and reopens: a'b becomes 'a'\''b'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

void append_words(std::string& command, const std::string& program,
                  const std::vector<std::string>& args) {
  command += quoted(program);
  for (const std::string& arg : args) {
    command += ' ';
    command += quoted(arg);
  }
}

std::string mpi_launcher() {
  const char* given = std::getenv("MRMR_MPI_LAUNCHER");
  // A variable set to nothing counts as unset.
  if (given != nullptr && *given != '\0') return given;
  return quoted(MPIEXEC_PATH) + " --oversubscribe";
}

ShellOutcome run_shell(const std::string& command, const std::filesystem::path& errors) {
  const ChildResult run = run_program("/bin/sh", {"-c", command + " 2>" + quoted(errors.string())});
  return {run.out, run.status};
}

}  // namespace test_support
