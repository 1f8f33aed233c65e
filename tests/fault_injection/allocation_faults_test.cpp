// Both programs and the mrmr command with one allocation failing, at every
// position a small run passes (and, in a second sweep, with every
// allocation failing from that position on): each run ends either in the
// complete, correct ranking (a thread that cannot start means fewer
// workers) or in the program's allocation message with status 1; never in
// a signal. The counts per outcome are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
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

// 12 samples in 3 classes, 10 features: the ranking takes several steps.
const std::string kDataset =
    "12 10\n"
    "0 0 0 0 1 1 1 1 2 2 2 2\n"
    "0 0 0 0 1 1 1 1 1 1 1 1\n"
    "0 1 0 1 0 1 0 1 0 1 0 1\n"
    "0 0 1 1 0 0 1 1 0 0 1 1\n"
    "1 1 1 1 1 1 1 1 0 0 0 0\n"
    "0 0 0 1 1 1 0 0 0 1 1 1\n"
    "1 0 0 0 0 1 1 0 1 0 0 1\n"
    "0 0 0 0 1 1 1 1 0 1 1 1\n"
    "1 1 0 0 1 1 0 0 1 1 0 0\n"
    "0 1 1 0 1 0 0 1 1 0 0 1\n"
    "0 0 0 0 0 0 0 0 1 1 1 1\n";

std::string packed_features() {
  // The same 10 x 12 values as bits, feature by feature, first bit highest.
  std::vector<int> bits;
  std::istringstream in(kDataset);
  int value = 0;
  for (int skip = 0; skip < 2 + 12; ++skip) in >> value;
  while (in >> value) bits.push_back(value == 1 ? 1 : 0);
  std::string bytes((bits.size() + 7) / 8, '\0');
  for (std::size_t k = 0; k < bits.size(); ++k) {
    if (bits[k] != 0) bytes[k / 8] = static_cast<char>(bytes[k / 8] | (0x80 >> (k % 8)));
  }
  return bytes;
}

// A program with the words before the file names, and what it says when
// memory runs out: select_mid and select_miq the two lines on standard
// output (having printed nothing else), the mrmr command one line on
// standard error (GNU style), after the lines it has written so far.
struct Program {
  const char* name;
  const char* path;
  std::vector<std::string> command;
  std::string out_of_memory_out;
  std::string out_of_memory_err;
  bool streams = false;  // lines written before the failure stay written
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

class AllocationFaults : public ::testing::TestWithParam<Program> {};

struct Sweep {
  std::map<std::string, int> outcomes;
  long positions = 0;
};

std::string outcome_of(const test_support::ChildResult& run, const std::string& ranking,
                       const Program& program) {
  if (run.status == 0 && run.out == ranking && run.err.empty()) return "correct ranking";
  const bool out_as_expected = program.streams ? ranking.compare(0, run.out.size(), run.out) == 0
                                               : run.out == program.out_of_memory_out;
  if (run.status == 1 && out_as_expected && run.err == program.out_of_memory_err) {
    return "allocation message";
  }
  return "WRONG (status " + std::to_string(run.status) + "): " + run.out + run.err;
}

// Runs the program with the allocator preloaded and allocation `at` failing
// (0: none), onward or once; report, when given, receives the count of
// positions passed.
test_support::ChildResult run_failing(const std::string& path, const std::vector<std::string>& args,
                                      long at, bool onward, const fs::path* report = nullptr) {
  ::setenv("LD_PRELOAD", FAILING_ALLOCATOR_PATH, 1);
  ::setenv("FAIL_ALLOCATION_AT", std::to_string(at).c_str(), 1);
  if (report != nullptr) ::setenv("FAIL_ALLOCATION_REPORT", report->c_str(), 1);
  if (onward) ::setenv("FAIL_ALLOCATION_ONWARD", "1", 1);
  const test_support::ChildResult run = test_support::run_program(path, args);
  for (const char* name :
       {"LD_PRELOAD", "FAIL_ALLOCATION_AT", "FAIL_ALLOCATION_REPORT", "FAIL_ALLOCATION_ONWARD"}) {
    ::unsetenv(name);
  }
  return run;
}

long positions_of(const std::string& path, const std::vector<std::string>& args,
                  const fs::path& report) {
  const test_support::ChildResult clean = run_failing(path, args, 0, false, &report);
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  long positions = 0;
  std::ifstream(report) >> positions;
  EXPECT_GT(positions, 0);
  return positions;
}

std::string counts_text(const std::map<std::string, int>& outcomes) {
  std::string counts;
  for (const auto& [outcome, count] : outcomes) {
    counts += "  " + outcome + ": " + std::to_string(count) + "\n";
  }
  return counts;
}

Sweep sweep(const Program& program, const std::vector<std::string>& files,
            const fs::path& report, bool onward) {
  std::vector<std::string> args = program.command;
  args.insert(args.end(), files.begin(), files.end());
  Sweep result;
  const test_support::ChildResult clean = run_failing(program.path, args, 0, false);
  EXPECT_EQ(clean.status, 0) << clean.out;
  EXPECT_GE(std::count(clean.out.begin(), clean.out.end(), '\n'), 10);
  result.positions = positions_of(program.path, args, report);
  // A few positions beyond the count too: threads may make the count vary.
  for (long k = 1; k <= result.positions + 4; ++k) {
    const test_support::ChildResult run = run_failing(program.path, args, k, onward);
    const std::string outcome = outcome_of(run, clean.out, program);
    EXPECT_TRUE(outcome == "correct ranking" || outcome == "allocation message")
        << "allocation " << k << " failing" << (onward ? " onward" : "") << ": " << outcome;
    ++result.outcomes[outcome];
  }
  return result;
}

// The file compressed by Debian's gzip beside it, as FILE.gz.
fs::path gzipped(const fs::path& file) {
  const fs::path compressed = file.string() + ".gz";
  EXPECT_EQ(test_support::run_program("/bin/sh", {"-c", "gzip -c \"$0\" > \"$1\"", file.string(),
                                                  compressed.string()})
                .status,
            0);
  return compressed;
}

TEST_P(AllocationFaults, EveryPositionEndsInTheRankingOrTheAllocationMessage) {
  test_support::TempDir dir;
  const fs::path text = dir.path() / "d.txt";
  const fs::path packed = dir.path() / "d.bin";
  std::ofstream(text) << kDataset;
  std::ofstream(packed, std::ios::binary) << packed_features();
  const fs::path compressed = gzipped(text);
  const struct {
    const char* form;
    std::vector<std::string> args;
  } forms[] = {{"one file", {text.string()}},
               {"two files", {text.string(), packed.string()}},
               {"gzip one file", {compressed.string()}}};
  for (const auto& form : forms) {
    // The mrmr command alone inflates gzip data, on a thread of its own.
    if (form.args[0] == compressed.string() && GetParam().command.empty()) continue;
    for (const bool onward : {false, true}) {
      SCOPED_TRACE(std::string(form.form) + (onward ? ", failing onward" : ", failing once"));
      const Sweep result = sweep(GetParam(), form.args, dir.path() / "count", onward);
      std::printf("%s, %s, %s: %ld positions\n%s", GetParam().name,
                  form.form, onward ? "failing onward" : "failing once", result.positions,
                  counts_text(result.outcomes).c_str());
    }
  }
}

// No thread at all can be started: the calling thread does all the work,
// and the ranking is the same. The packed file of the second dataset is
// large enough to be read in parts at once, where threads can be had.
TEST_P(AllocationFaults, NoThreadCanStart) {
  test_support::TempDir dir;
  const fs::path small = dir.path() / "d.txt";
  std::ofstream(small) << kDataset;
  constexpr int n = 40000;
  constexpr int m = 500;
  const fs::path head = dir.path() / "large.txt";
  const fs::path packed = dir.path() / "large.bin";
  {
    std::mt19937 random(21);
    std::ofstream labels(head);
    labels << n << ' ' << m << '\n';
    for (int s = 0; s < n; ++s) labels << random() % 3 << ' ';
    std::string bits((static_cast<std::size_t>(n) * m + 7) / 8, '\0');
    for (char& byte : bits) byte = static_cast<char>(random());
    std::ofstream(packed, std::ios::binary) << bits;
  }
  const fs::path compressed = gzipped(small);
  for (const std::vector<std::string>& files :
       {std::vector<std::string>{small.string()},
        std::vector<std::string>{head.string(), packed.string()},
        std::vector<std::string>{compressed.string()}}) {
    // The mrmr command alone inflates gzip data, on a thread of its own.
    if (files[0] == compressed.string() && GetParam().command.empty()) continue;
    std::vector<std::string> args = GetParam().command;
    args.insert(args.end(), files.begin(), files.end());
    SCOPED_TRACE(files.back());
    const test_support::ChildResult threaded = test_support::run_program(GetParam().path, args);
    ASSERT_EQ(threaded.status, 0);
    ::setenv("LD_PRELOAD", FAILING_ALLOCATOR_PATH, 1);
    ::setenv("FAIL_THREAD_STARTS", "1", 1);
    const test_support::ChildResult alone = test_support::run_program(GetParam().path, args);
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("FAIL_THREAD_STARTS");
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(alone.out, threaded.out);
    EXPECT_EQ(alone.err, "");
  }
}

// The files of `mrmr rank --out` and `mrmr convert` with one allocation
// failing at every position (and every one from there on): either every
// target holds the new results, or the run ends in the allocation message
// with every target as it was; never is anything left beside them (a
// temporary file).
TEST(AllocationFaultsInResultFiles, EveryTargetIsNewOrAsItWasAndNothingIsLeftBeside) {
  const std::string no_memory =
      "mrmr: Memory could not be allocated. Do you have enough memory available?\n";
  using State = test_support::ResultTargets::State;
  for (const test_support::ResultCommand& command : test_support::result_commands()) {
    const test_support::ResultTargets targets(command, kDataset);
    const test_support::TempDir scratch;
    const long positions = positions_of(MRMR_PATH, targets.args(), scratch.path() / "count");
    for (const bool onward : {false, true}) {
      std::map<std::string, int> outcomes;
      for (long k = 1; k <= positions + 4; ++k) {
        targets.reset();
        const test_support::ChildResult run = run_failing(MRMR_PATH, targets.args(), k, onward);
        const State state = targets.state();
        std::string outcome;
        if (state == State::left_beside) {
          outcome = "WRONG: a file left beside the targets";
        } else if (run.status == 0 && run.out.empty() && run.err.empty() &&
                   state == State::all_new) {
          outcome = "written";
        } else if (run.status == 1 && run.out.empty() && run.err == no_memory &&
                   state == State::all_old) {
          outcome = "allocation message";
        } else {
          outcome = "WRONG (status " + std::to_string(run.status) + "): " + run.out + run.err;
        }
        EXPECT_TRUE(outcome == "written" || outcome == "allocation message")
            << command.verb << ", allocation " << k << " failing" << (onward ? " onward" : "")
            << ": " << outcome;
        ++outcomes[outcome];
      }
      std::printf("mrmr %s, %s: %ld positions\n%s", command.verb,
                  onward ? "failing onward" : "failing once", positions,
                  counts_text(outcomes).c_str());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, AllocationFaults,
    ::testing::Values(
        Program{"select_mid", SELECT_MID_PATH, {}, kNoMemory, ""},
        Program{"select_miq", SELECT_MIQ_PATH, {}, kNoMemory, ""},
        Program{"mrmr_rank", MRMR_PATH, {"rank"}, "",
                "mrmr: Memory could not be allocated. Do you have enough memory available?\n",
                true}),
    [](const ::testing::TestParamInfo<Program>& param_info) { return param_info.param.name; });

}  // namespace
