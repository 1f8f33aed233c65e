// The files that `mrmr rank --out` and `mrmr convert` write, for the sweeps
// that run them under faults: a dataset in a folder of its own, the targets
// as a clean run leaves them, and what a run under a fault left.
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace test_support {

struct ResultCommand {
  const char* verb;                  // rank or convert
  const char* out;                   // the --out value, in the folder
  std::vector<std::string> targets;  // the files it writes
};

// rank --out r.tsv, convert -o c.
const std::vector<ResultCommand>& result_commands();

class ResultTargets {
 public:
  enum class State { all_new, all_old, mixed, left_beside };

  // Writes the dataset as d.txt into a fresh folder and runs the command
  // once as it is, to know the targets it writes.
  ResultTargets(const ResultCommand& command, const std::string& dataset);

  // The arguments after the program.
  const std::vector<std::string>& args() const { return args_; }
  // Every target holds "old\n" again.
  void reset() const;
  // What the last run left; anything beside the targets is removed, so that
  // the next run is judged for itself.
  State state() const;

 private:
  TempDir dir_;
  std::vector<std::string> targets_;
  std::vector<std::string> args_;
  std::vector<std::string> written_;  // by the clean run, target by target
  std::vector<std::string> entries_;  // of the folder after a run
};

}  // namespace test_support
