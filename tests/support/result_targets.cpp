/*
 * Runs a command once without a fault and keeps the bytes of its targets and the folder's listing
 * as the reference. A sweep then calls reset() before each faulted run and state() after it, which
 * compares the folder with that reference.
 */
#include "support/result_targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/child_process.h"
#include "support/folder_files.h"

namespace test_support {

namespace fs = std::filesystem;

const std::vector<ResultCommand>& result_commands() {
  static const std::vector<ResultCommand> commands = {
      {"rank", "r.tsv", {"r.tsv"}}, {"convert", "c", {"c.bin", "c.names", "c.txt"}}};
  return commands;
}

ResultTargets::ResultTargets(const ResultCommand& command, const std::string& dataset)
    : targets_(command.targets) {
  write_file(dir_.path() / "d.txt", dataset);
  args_ = {command.verb, (dir_.path() / "d.txt").string(), "-o",
           (dir_.path() / command.out).string()};
  const ChildResult clean = run_program(MRMR_PATH, args_);
  EXPECT_EQ(clean.status, 0) << clean.err;
  for (const std::string& target : targets_) written_.push_back(read_file(dir_.path() / target));
  // Listed after the run, so d.txt and the targets themselves count as expected.
  entries_ = folder_entries(dir_.path());
}

void ResultTargets::reset() const {
  for (const std::string& target : targets_) write_file(dir_.path() / target, "old\n");
}

ResultTargets::State ResultTargets::state() const {
  const std::vector<std::string> now = folder_entries(dir_.path());
  // A missing target also makes the listings differ, and gives left_beside although there is
  // nothing to remove.
  if (now != entries_) {
    for (const std::string& name : now) {
      if (std::find(entries_.begin(), entries_.end(), name) == entries_.end()) {
        fs::remove_all(dir_.path() / name);
      }
    }
    return State::left_beside;
  }
  bool all_new = true;
  bool all_old = true;
  for (std::size_t t = 0; t < targets_.size(); ++t) {
    const std::string text = read_file(dir_.path() / targets_[t]);
    all_new = all_new && text == written_[t];
    all_old = all_old && text == "old\n";
  }
  // After convert, a new c.bin beside an old c.names and c.txt is mixed.
  return all_new ? State::all_new : all_old ? State::all_old : State::mixed;
}

}  // namespace test_support
