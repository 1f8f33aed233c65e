// Helpers of the tests that run the built programs: a child process with
// its output captured, and a fresh temporary directory.
#pragma once

#include <filesystem>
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

// A fresh directory for the files of one test, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
