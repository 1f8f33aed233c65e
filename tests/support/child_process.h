// The runner of the tests that run the built programs: a child process with
// its output captured.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct ChildResult {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs the program with the arguments; stdin is empty, stdout and stderr are
// captured apart. A child ended by a signal is a failure.
ChildResult run_program(const std::string& program, const std::vector<std::string>& args);

}  // namespace test_support
