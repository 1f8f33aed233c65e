// Both programs under an address-space limit (ulimit -v) raised in steps of
// 100 KiB from the smallest limit under which they can be loaded at all:
// below some limit the run is refused with the two allocation lines and
// status 1, from there on it gives the complete ranking; a limit that is
// accepted is never followed by a larger one that is refused, and no step
// ends any other way (an abort for want of memory to throw, a crash, other
// output).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// The program runs in a child of the shell, so that a signal that ends it
// comes back as the shell's status (128 + the signal).
test_support::ChildResult run_limited(const std::string& program,
                                      const std::vector<std::string>& args, int64_t kib) {
  std::vector<std::string> shell = {
      "-c", "ulimit -v " + std::to_string(kib) + " && \"$0\" \"$@\"; exit $?", program};
  shell.insert(shell.end(), args.begin(), args.end());
  return test_support::run_program("/bin/sh", shell);
}

// Before the program runs at all: the loader's own message, or the kernel's
// SIGSEGV when it cannot map the program for exec.
bool not_loaded_run(const test_support::ChildResult& run) {
  return (run.status == 127 || run.status == 128 + 11) && run.out.empty();
}

Outcome run_under(const std::string& program, const std::vector<std::string>& args,
                  int64_t kib, const std::string& ranking) {
  const test_support::ChildResult run = run_limited(program, args, kib);
  if (run.status == 0 && run.out == ranking && run.err.empty()) return ranked;
  if (run.status == 1 && run.out == kNoMemory && run.err.empty()) return refused;
  if (not_loaded_run(run)) return not_loaded;
  return wrong;
}

// The smallest limit in KiB (to 1 KiB) under which a run is loaded, between
// 256 KiB and 64 MiB; below it a run is not loaded at all. loaded(kib) runs
// under that limit and tells whether the program was loaded.
template <typename Loaded>
int64_t smallest_loadable(Loaded loaded) {
  int64_t low = 256;  // not loaded
  int64_t high = int64_t{64} << 10;  // loaded
  while (high - low > 1) {
    const int64_t mid = low + (high - low) / 2;
    (loaded(mid) ? high : low) = mid;
  }
  return high;
}

// Steps of 100 KiB from the smallest loadable limit to 48 MiB, then a limit
// far above.
std::vector<int64_t> sweep_limits(int64_t loadable) {
  std::vector<int64_t> limits;
  for (int64_t kib = loadable; kib <= 49152; kib += 100) limits.push_back(kib);
  limits.push_back(int64_t{4} << 20);
  return limits;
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
      const int64_t loadable = smallest_loadable([&](int64_t kib) {
        return run_under(program, args, kib, free_run.out) != not_loaded;
      });
      Outcome highest = refused;
      int64_t first_ranked = 0;
      int counts[4] = {};
      for (const int64_t kib : sweep_limits(loadable)) {
        const Outcome outcome = run_under(program, args, kib, free_run.out);
        ++counts[outcome];
        ASSERT_TRUE(outcome == refused || outcome == ranked)
            << kOutcomeNames[outcome] << " at " << kib << " KiB";
        ASSERT_GE(outcome, highest) << kOutcomeNames[outcome] << " at " << kib << " KiB after "
                                    << kOutcomeNames[highest] << " at a smaller limit";
        if (outcome == ranked && highest != ranked) first_ranked = kib;
        highest = outcome;
      }
      EXPECT_EQ(highest, ranked);
      std::printf("%s, %s: loaded from %lld KiB, ranked from %lld KiB; %d steps refused, "
                  "%d ranked\n",
                  fs::path(program).filename().c_str(), args.size() == 1 ? "one file" : "two files",
                  static_cast<long long>(loadable), static_cast<long long>(first_ranked),
                  counts[refused], counts[ranked]);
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
    test_support::ChildResult run;
    const auto run_at = [&](int64_t kib) {
      targets.reset();
      run = run_limited(MRMR_PATH, targets.args(), kib);
      const State state = targets.state();
      if (run.status == 0 && run.err.empty() && state == State::all_new) return Written::written;
      if (run.status == 1 && run.err == no_memory && state == State::all_old) {
        return Written::refused;
      }
      if (not_loaded_run(run) && state == State::all_old) return Written::not_loaded;
      return Written::wrong;
    };
    const int64_t loadable =
        smallest_loadable([&](int64_t kib) { return run_at(kib) != Written::not_loaded; });
    const std::vector<int64_t> limits = sweep_limits(loadable);
    for (const int64_t kib : limits) {
      const Written outcome = run_at(kib);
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
