// Both programs under an address-space limit (ulimit -v) raised in small
// steps: below some limit the run is refused with the two allocation lines
// and status 1, from there on it gives the complete ranking; a limit that
// is accepted is never followed by a larger one that is refused. (At the
// very smallest limits the program cannot even be loaded.)
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/result_targets.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kNoMemory =
    "Space address: 0 Exiting.\n"
    "Memory could not be allocated. Do you have enough memory available?\n";

enum Outcome { not_loaded = 0, refused = 1, ranked = 2, wrong = 3 };

const char* const kOutcomeNames[] = {"not loaded", "refused", "ranked", "wrong"};

Outcome run_under(const std::string& program, const std::vector<std::string>& args,
                  int64_t kib, const std::string& ranking) {
  std::vector<std::string> shell = {"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"",
                                    program};
  shell.insert(shell.end(), args.begin(), args.end());
  const test_support::ChildResult run = test_support::run_program("/bin/sh", shell);
  if (run.status == 0 && run.out == ranking && run.err.empty()) return ranked;
  if (run.status == 1 && run.out == kNoMemory && run.err.empty()) return refused;
  // The loader's own message, before the program runs at all.
  if (run.status == 127 && run.out.empty()) return not_loaded;
  return wrong;
}

TEST(MemoryLimit, RefusedBelowSomeLimitAndRankedAboveIt) {
  test_support::TempDir dir;
  const fs::path text = dir.path() / "d.txt";
  const fs::path packed = dir.path() / "d.bin";
  // 200 samples, 600 features: a ranking of many short steps.
  constexpr int n = 200;
  constexpr int m = 600;
  std::mt19937 random(13);
  std::string head = std::to_string(n) + " " + std::to_string(m) + "\n";
  for (int s = 0; s < n; ++s) head += std::to_string(random() % 4) + " ";
  head += "\n";
  std::string values;
  std::string bits((n * m + 7) / 8, '\0');
  for (int k = 0; k < n * m; ++k) {
    const bool one = random() % 2 != 0;
    values += one ? "1 " : "0 ";
    if (one) bits[static_cast<std::size_t>(k / 8)] |= static_cast<char>(0x80 >> (k % 8));
  }
  std::ofstream(text) << head << values;
  std::ofstream(packed, std::ios::binary) << bits;

  for (const char* program : {SELECT_MID_PATH, SELECT_MIQ_PATH}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{text.string()},
          std::vector<std::string>{text.string(), packed.string()}}) {
      SCOPED_TRACE(std::string(program) + (args.size() == 1 ? ", one file" : ", two files"));
      const test_support::ChildResult free_run = test_support::run_program(program, args);
      ASSERT_EQ(free_run.status, 0);
      Outcome highest = not_loaded;
      int64_t first_ranked = 0;
      // 2 MiB to 48 MiB in steps of 512 KiB, then a limit far above.
      std::vector<int64_t> limits;
      for (int64_t kib = 2048; kib <= 49152; kib += 512) limits.push_back(kib);
      limits.push_back(int64_t{4} << 20);
      for (const int64_t kib : limits) {
        const Outcome outcome = run_under(program, args, kib, free_run.out);
        ASSERT_NE(outcome, wrong) << "at " << kib << " KiB";
        ASSERT_GE(outcome, highest) << kOutcomeNames[outcome] << " at " << kib << " KiB after "
                                    << kOutcomeNames[highest] << " at a smaller limit";
        if (outcome == ranked && highest != ranked) first_ranked = kib;
        highest = outcome;
      }
      EXPECT_EQ(highest, ranked);
      std::printf("%s, %s: ranked from %lld KiB on\n", fs::path(program).filename().c_str(),
                  args.size() == 1 ? "one file" : "two files",
                  static_cast<long long>(first_ranked));
    }
  }
}

}  // namespace

namespace {

// `mrmr rank --out` and `mrmr convert` under the same kind of limits: a run
// is refused with the command's allocation message and every target as it
// was, or writes every target; nothing is ever left beside the targets.
enum class Written { not_loaded, refused, written, wrong };

const char* const kWrittenNames[] = {"not loaded", "refused", "written", "wrong"};

TEST(MemoryLimit, ResultFilesOfTheCommandAreNewOrAsTheyWere) {
  const std::string no_memory =
      "mrmr: Memory could not be allocated. Do you have enough memory available?\n";
  // 150 samples, 400 features in the one-file form.
  std::mt19937 random(17);
  std::string dataset = "150 400\n";
  for (int s = 0; s < 150; ++s) dataset += std::to_string(random() % 3) + " ";
  dataset += "\n";
  for (int k = 0; k < 150 * 400; ++k) dataset += random() % 2 != 0 ? "1 " : "0 ";
  using State = test_support::ResultTargets::State;
  for (const test_support::ResultCommand& command : test_support::result_commands()) {
    SCOPED_TRACE(command.verb);
    const test_support::ResultTargets targets(command, dataset);
    std::map<Written, int> counts;
    std::vector<int64_t> limits;
    for (int64_t kib = 2048; kib <= 49152; kib += 512) limits.push_back(kib);
    limits.push_back(int64_t{4} << 20);
    for (const int64_t kib : limits) {
      targets.reset();
      std::vector<std::string> shell = {
          "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"", MRMR_PATH};
      shell.insert(shell.end(), targets.args().begin(), targets.args().end());
      const test_support::ChildResult run = test_support::run_program("/bin/sh", shell);
      const State state = targets.state();
      Written outcome = Written::wrong;
      if (run.status == 0 && run.err.empty() && state == State::all_new) {
        outcome = Written::written;
      } else if (run.status == 1 && run.err == no_memory && state == State::all_old) {
        outcome = Written::refused;
      } else if (run.status == 127 && state == State::all_old) {
        outcome = Written::not_loaded;
      }
      EXPECT_NE(outcome, Written::wrong)
          << "at " << kib << " KiB: status " << run.status << ", " << run.err;
      ++counts[outcome];
    }
    EXPECT_GT(counts[Written::written], 0);
    std::string line;
    for (const auto& [outcome, count] : counts) {
      line += std::string(", ") + kWrittenNames[static_cast<int>(outcome)] + " " +
              std::to_string(count);
    }
    std::printf("mrmr %s under %zu limits%s\n", command.verb, limits.size(), line.c_str());
  }
}

}  // namespace
