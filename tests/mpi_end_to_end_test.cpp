// The distributed programs under mpirun with 1, 2, 3 and 5 processes, on one
// host or, with MRMR_MPI_LAUNCHER set to a launcher command that places
// them on several (tests/cluster/netns-cluster.sh), across hosts, against the single-process programs on the same files: the same
// bytes on standard output and the same exit status from every process, for
// rankings and for failures, and no hang (each run has a time limit).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/folder_files.h"
#include "support/mpi_launch.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const int kProcessCounts[] = {1, 2, 3, 5};
constexpr int kTimeLimitSeconds = 120;

using test_support::append_words;
using test_support::quoted;
using test_support::run_shell;
using test_support::write_file;

std::string file_text(const fs::path& path) { return test_support::read_file(path); }
using Outcome = test_support::ShellOutcome;

std::string launcher() { return test_support::mpi_launcher(); }

// The process counts of the rankings: with a launcher given, also 4 and 8,
// one and two on each of the four hosts of the test cluster.
std::vector<int> process_counts() {
  std::vector<int> counts(std::begin(kProcessCounts), std::end(kProcessCounts));
  const char* given = std::getenv("MRMR_MPI_LAUNCHER");
  if (given != nullptr && *given != '\0') counts.insert(counts.end(), {4, 8});
  return counts;
}

// Processes of a run that are given one program, and their own arguments
// when `args` is set.
struct Part {
  std::string program;
  int processes;
  std::optional<std::vector<std::string>> args = std::nullopt;
};

class MpiRunTest : public ::testing::Test {
 protected:
  // The single-process program, run in the test directory.
  Outcome single(const std::string& program, const std::vector<std::string>& args) {
    std::string command = "cd " + quoted(dir_.string());
    command += " && ";
    append_words(command, program, args);
    return run_shell(command, dir_ / "single.err");
  }

  // The distributed program with `processes` processes. Each process runs in
  // dir/rank<r> when `per_rank_dirs` (so that processes can see different
  // files), else in dir, and writes its exit status to dir/status.<r>. The
  // prefix is a shell command each process runs first. With `wrapped`,
  // each process's shell then ends with status 0, as mpirun would end the
  // others at the first non-zero status before they could write theirs;
  // without it the status is mpirun's.
  Outcome distributed(const std::string& program, const std::vector<std::string>& args,
                      int processes, bool wrapped = true, bool per_rank_dirs = false,
                      const std::string& prefix = ":") {
    return launch({{program, processes}}, args, wrapped, per_rank_dirs, prefix,
                  kTimeLimitSeconds);
  }

  // The same with the processes split among programs, in rank order (as
  // different builds on different hosts), under a time limit.
  Outcome launch(const std::vector<Part>& parts, const std::vector<std::string>& args,
                 bool wrapped, bool per_rank_dirs, const std::string& prefix, int seconds) {
    int processes = 0;
    for (const Part& part : parts) processes += part.processes;
    for (int r = 0; r < processes; ++r) fs::remove(dir_ / ("status." + std::to_string(r)));
    const std::string where =
        quoted(dir_.string()) + (per_rank_dirs ? "/rank$OMPI_COMM_WORLD_RANK" : "");
    const std::string body = "cd " + where + " && " + prefix + " && \"$0\" \"$@\"; s=$?; echo $s >" +
                             quoted(dir_.string()) + "/status.$OMPI_COMM_WORLD_RANK; exit " +
                             (wrapped ? "0" : "$s");
    // Open MPI starts as root only when told that it may. A launcher that
    // does not end at the time limit is killed 5 s later.
    std::string command = "OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 timeout -k 5 ";
    command += std::to_string(seconds) + " " + launcher();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      command += i == 0 ? " -np " : " : -np ";
      command += std::to_string(parts[i].processes) + " sh -c " + quoted(body) + " ";
      append_words(command, parts[i].program, parts[i].args.value_or(args));
    }
    return run_shell(command, dir_ / "mpirun.err");
  }

  // The statuses the processes wrote, in rank order ("-" for none).
  std::vector<std::string> statuses(int processes) {
    std::vector<std::string> found;
    for (int r = 0; r < processes; ++r) {
      const fs::path path = dir_ / ("status." + std::to_string(r));
      std::string text = fs::exists(path) ? file_text(path) : "-";
      while (!text.empty() && text.back() == '\n') text.pop_back();
      found.push_back(text);
    }
    return found;
  }

  std::string mpirun_errors() { return file_text(dir_ / "mpirun.err"); }

  // Runs both forms of the programs on args under every process count and
  // compares with the single-process run.
  void expect_same_as_single(const std::vector<std::string>& args) {
    const std::pair<const char*, const char*> programs[] = {{SELECT_MID_PATH, MPI_SELECT_MID_PATH},
                                                            {SELECT_MIQ_PATH, MPI_SELECT_MIQ_PATH}};
    for (const auto& [plain, mpi] : programs) {
      const Outcome expected = single(plain, args);
      for (const int p : process_counts()) {
        SCOPED_TRACE(std::string(mpi) + " with " + std::to_string(p) + " processes");
        const Outcome got = distributed(mpi, args, p);
        EXPECT_EQ(got.out, expected.out) << mpirun_errors();
        EXPECT_EQ(statuses(p), std::vector<std::string>(static_cast<std::size_t>(p),
                                                        std::to_string(expected.status)));
      }
    }
  }

  test_support::TempDir temp_;
  fs::path dir_ = temp_.path();
};

// A random dataset in both forms: data.txt (one file), head.txt (counts and
// labels) with data.bin.
void write_dataset(const fs::path& dir, int64_t samples, int64_t features, int classes,
                   unsigned seed) {
  std::mt19937 random(seed);
  std::vector<int> labels(static_cast<std::size_t>(samples));
  for (int& label : labels) label = static_cast<int>(random() % static_cast<unsigned>(classes)) * 3 - 2;
  std::string head = std::to_string(samples) + " " + std::to_string(features) + "\n";
  for (const int label : labels) head += std::to_string(label) + " ";
  head += "\n";
  std::string values;
  std::string packed(static_cast<std::size_t>((samples * features + 7) / 8), '\0');
  std::vector<int> bits(static_cast<std::size_t>(samples * features));
  for (int64_t f = 0; f < features; ++f) {
    // Features copy the label's lowest bit with some noise, so that the
    // ranking has structure beyond ties; every fourth is an exact copy of
    // the feature three before it, often held by another process, so that
    // equal scores meet in the reduction.
    const unsigned noise = 20 + static_cast<unsigned>(f % 5) * 15;
    for (int64_t s = 0; s < samples; ++s) {
      int& bit = bits[static_cast<std::size_t>(f * samples + s)];
      bit = labels[static_cast<std::size_t>(s)] & 1;
      if (random() % 100 < noise) bit = static_cast<int>(random() % 2);
      if (f % 4 == 3) bit = bits[static_cast<std::size_t>((f - 3) * samples + s)];
      values += bit != 0 ? "1 " : "0 ";
      const int64_t k = f * samples + s;
      if (bit != 0) packed[static_cast<std::size_t>(k / 8)] |= static_cast<char>(0x80 >> (k % 8));
    }
    values += "\n";
  }
  write_file(dir / "data.txt", head + values);
  write_file(dir / "head.txt", head);
  write_file(dir / "data.bin", packed);
}

struct Shape {
  int64_t samples;
  int64_t features;
  int classes;
};

void PrintTo(const Shape& shape, std::ostream* out) {
  *out << shape.samples << " samples, " << shape.features << " features";
}

class MpiRankingTest : public MpiRunTest, public ::testing::WithParamInterface<Shape> {};

// Fewer features than processes, a sample count that is not a multiple of
// 64, exactly one word, and enough features for every process to hold many.
INSTANTIATE_TEST_SUITE_P(Shapes, MpiRankingTest,
                         ::testing::Values(Shape{70, 3, 2}, Shape{64, 12, 3}, Shape{131, 41, 4},
                                           Shape{1, 6, 1}),
                         [](const auto& shape_info) {
                           return std::to_string(shape_info.param.samples) + "x" +
                                  std::to_string(shape_info.param.features);
                         });

TEST_P(MpiRankingTest, BothFormsGiveTheSingleProcessBytes) {
  const Shape shape = GetParam();
  write_dataset(dir_, shape.samples, shape.features, shape.classes, 17);
  expect_same_as_single({"data.txt"});
  expect_same_as_single({"head.txt", "data.bin"});
}

// 5 samples, 7 features: with 3 processes the blocks are 0-1, 2-3, 4-6.
const std::string kHead = "5 7\n1 2 1 2 2\n";
std::string seven_features(int bad_feature, const std::string& bad_value,
                           int second_bad_feature = -1) {
  std::string text = kHead;
  for (int f = 0; f < 7; ++f) {
    for (int s = 0; s < 5; ++s) {
      const bool bad = (f == bad_feature || f == second_bad_feature) && s == 3;
      text += bad ? bad_value : std::to_string((f + s) % 2);
      text += " ";
    }
    text += "\n";
  }
  return text;
}

struct FailureCase {
  std::string name;
  std::string text;  // data.txt, when not empty
  std::vector<std::string> args;
  bool has_packed;
  std::string packed;  // data.bin
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

FailureCase text_case(std::string name, std::string text, std::vector<std::string> args) {
  return {std::move(name), std::move(text), std::move(args), false, {}};
}

FailureCase packed_case(std::string name, std::string packed) {
  return {std::move(name), kHead, {"data.txt", "data.bin"}, true, std::move(packed)};
}

class MpiFailureTest : public MpiRunTest, public ::testing::WithParamInterface<FailureCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, MpiFailureTest,
    ::testing::Values(
        text_case("NoFileName", "", {}),
        text_case("FourFileNames", kHead, {"data.txt", "data.txt", "data.txt"}),
        text_case("MissingFile", "", {"absent.txt"}),
        text_case("BadHeader", "5 x\n", {"data.txt"}),
        text_case("TooLargeForMemory", "2147483647 2147483647\n", {"data.txt"}),
        text_case("BadLabel", "5 7\n1 2 1 99999 2\n", {"data.txt"}),
        text_case("BadValueInLastBlock", seven_features(6, "2"), {"data.txt"}),
        text_case("FirstOfTwoBadValuesWins", seven_features(1, "x", 5), {"data.txt"}),
        text_case("TextEndsInLastBlock", seven_features(-1, "").substr(0, 70), {"data.txt"}),
        text_case("PackedMissing", kHead, {"data.txt", "absent.bin"}),
        packed_case("PackedEndsInLastBlock", std::string(4, '\x55')),
        packed_case("PackedEmpty", "")),
    [](const auto& case_info) { return case_info.param.name; });

TEST_P(MpiFailureTest, SameMessageAndStatusFromEveryProcess) {
  const FailureCase& c = GetParam();
  if (!c.text.empty()) write_file(dir_ / "data.txt", c.text);
  if (c.has_packed) write_file(dir_ / "data.bin", c.packed);
  const Outcome expected = single(SELECT_MID_PATH, c.args);
  ASSERT_NE(expected.status, 0);
  ASSERT_EQ(std::count(expected.out.begin(), expected.out.end(), '\n'), c.name == "TooLargeForMemory" ? 2 : 1);
  for (const int p : {1, 2, 3, 5}) {
    SCOPED_TRACE(std::to_string(p) + " processes");
    const Outcome got = distributed(MPI_SELECT_MID_PATH, c.args, p);
    EXPECT_EQ(got.out, expected.out) << mpirun_errors();
    EXPECT_EQ(statuses(p), std::vector<std::string>(static_cast<std::size_t>(p),
                                                    std::to_string(expected.status)));
  }
  // mpirun passes the status on.
  const Outcome got = distributed(MPI_SELECT_MID_PATH, c.args, 3, false);
  EXPECT_EQ(got.out, expected.out) << mpirun_errors();
  EXPECT_EQ(got.status, expected.status);
}

// A file that one process cannot open while the others can (as on a host
// without it): rank 0 prints that process's message and all fail alike.
TEST_F(MpiRunTest, AProblemSeenByOneProcessOnlyIsReportedByRankZero) {
  write_dataset(dir_, 100, 9, 2, 5);
  for (int r = 0; r < 3; ++r) {
    fs::create_directory(dir_ / ("rank" + std::to_string(r)));
    if (r != 2) fs::copy_file(dir_ / "data.txt", dir_ / ("rank" + std::to_string(r)) / "data.txt");
  }
  const Outcome got = distributed(MPI_SELECT_MID_PATH, {"data.txt"}, 3, true, true);
  EXPECT_EQ(got.out, "data.txt: cannot be opened: No such file or directory\n") << mpirun_errors();
  EXPECT_EQ(statuses(3), (std::vector<std::string>{"1", "1", "1"}));
}

// A process killed while the others wait for it in a collective: the run
// fails within the time limit instead of hanging. Process 1 blocks opening a
// pipe that nobody writes until it is killed.
TEST_F(MpiRunTest, AProcessThatDiesEndsTheRun) {
  write_dataset(dir_, 100, 9, 2, 5);
  for (int r = 0; r < 3; ++r) {
    const fs::path rank_dir = dir_ / ("rank" + std::to_string(r));
    fs::create_directory(rank_dir);
    if (r == 1) {
      ASSERT_EQ(::mkfifo((rank_dir / "data.txt").c_str(), 0600), 0);
    } else {
      fs::copy_file(dir_ / "data.txt", rank_dir / "data.txt");
    }
  }
  const std::string kill_rank_one =
      "{ [ $OMPI_COMM_WORLD_RANK != 1 ] || { (sleep 2; kill -KILL $$) & }; }";
  const Outcome got = distributed(MPI_SELECT_MID_PATH, {"data.txt"}, 3, false, true,
                              kill_rank_one + " && exec \"$0\" \"$@\"");
  EXPECT_EQ(got.out, "");
  EXPECT_NE(got.status, 0);
  EXPECT_NE(got.status, 124) << "the run hung until the time limit";
}

// Processes that read different data (as hosts that see different files
// under one name): before any of them relies on the others, rank 0 names the
// first process that differs and what differs, and every process ends with
// status 1, well within the time limit.
struct DisagreementCase {
  std::string name;
  std::vector<std::string> args;
  std::string message;
};

void PrintTo(const DisagreementCase& c, std::ostream* out) { *out << c.name; }

class MpiPerRankFilesTest : public MpiRunTest {
 protected:
  // Processes 0 and 1 read a dataset of 100 samples and 9 features; process
  // 2 reads what `change` makes of it in its own directory.
  void write_files(void (*change)(const fs::path&)) {
    for (int r = 0; r < 3; ++r) {
      const fs::path rank_dir = dir_ / ("rank" + std::to_string(r));
      fs::create_directory(rank_dir);
      write_dataset(rank_dir, 100, 9, 3, 5);
      if (r == 2 && change != nullptr) change(rank_dir);
    }
  }
};

class MpiDisagreementTest : public MpiPerRankFilesTest,
                            public ::testing::WithParamInterface<DisagreementCase> {};

constexpr int kAgreementSeconds = 10;

// The same counts and labels but another first label.
void other_labels(const fs::path& dir) {
  for (const char* name : {"data.txt", "head.txt"}) {
    std::string text = file_text(dir / name);
    const std::size_t at = text.find('\n') + 1;
    text[at] = text[at] == '1' ? '4' : '1';
    write_file(dir / name, text);
  }
}

// The same classes of samples under other label values.
void relabelled(const fs::path& dir) {
  for (const char* name : {"data.txt", "head.txt"}) {
    const std::string text = file_text(dir / name);
    const std::size_t begin = text.find('\n') + 1;
    const std::size_t end = text.find('\n', begin);
    std::istringstream labels(text.substr(begin, end - begin));
    std::string shifted;
    for (int label = 0; labels >> label;) shifted += std::to_string(label + 1000) + " ";
    write_file(dir / name, text.substr(0, begin) + shifted + text.substr(end));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MpiDisagreementTest,
    ::testing::Values(
        DisagreementCase{"SampleCount", {"data.txt"},
                         "data.txt: process 2 read the sample count 101, process 0 read 100\n"},
        DisagreementCase{"FeatureCount", {"data.txt"},
                         "data.txt: process 2 read the feature count 8, process 0 read 9\n"},
        DisagreementCase{"Labels", {"head.txt", "data.bin"},
                         "head.txt: process 2 read other labels than process 0\n"},
        DisagreementCase{"LabelValues", {"data.txt"},
                         "data.txt: process 2 read other labels than process 0\n"},
        DisagreementCase{"PackedSize", {"head.txt", "data.bin"},
                         "data.bin: process 2 found 114 bytes, process 0 found 113\n"}),
    [](const auto& case_info) { return case_info.param.name; });

TEST_P(MpiDisagreementTest, RankZeroNamesTheFirstDifferingProcess) {
  const DisagreementCase& c = GetParam();
  const std::map<std::string, void (*)(const fs::path&)> changes = {
      {"SampleCount",
       [](const fs::path& dir) {
         write_dataset(dir, 101, 9, 3, 5);
       }},
      {"FeatureCount", [](const fs::path& dir) { write_dataset(dir, 100, 8, 3, 5); }},
      {"Labels", other_labels},
      {"LabelValues", relabelled},
      {"PackedSize",
       [](const fs::path& dir) { write_file(dir / "data.bin", file_text(dir / "data.bin") + "x"); }},
  };
  write_files(changes.at(c.name));
  for (const bool wrapped : {true, false}) {
    const Outcome got = launch({{MPI_SELECT_MID_PATH, 3}}, c.args, wrapped, true, ":",
                               kAgreementSeconds);
    EXPECT_EQ(got.out, c.message) << mpirun_errors();
    if (wrapped) {
      EXPECT_EQ(statuses(3), (std::vector<std::string>{"1", "1", "1"}));
    } else {
      EXPECT_EQ(got.status, 1) << "124 means the run hung";
    }
  }
}

TEST_F(MpiDisagreementTest, ProcessesBuiltForDifferentCriteria) {
  write_files(nullptr);
  const Outcome got = launch({{MPI_SELECT_MID_PATH, 1}, {MPI_SELECT_MIQ_PATH, 2}}, {"data.txt"},
                             true, true, ":", kAgreementSeconds);
  EXPECT_EQ(got.out, "process 1 ranks by MIQ, process 0 by MID\n") << mpirun_errors();
  EXPECT_EQ(statuses(3), (std::vector<std::string>{"1", "1", "1"}));
}

// The engine through MpiPeers itself, for what the programs do not ask of
// it: every criterion and strategy, features of several levels beside
// binary ones, uneven and empty blocks (mpi_peer_ranking.cpp), the same
// picks and score bits as one process.
TEST_F(MpiRunTest, PeersRankEveryCriterionAndStrategyAsOneProcess) {
  for (const int processes : process_counts()) {
    const Outcome got = distributed(MPI_PEER_RANKING_PATH, {}, processes, false);
    EXPECT_EQ(got.out.rfind("ok ", 0), 0u) << processes << " processes: " << got.out
                                           << mpirun_errors();
    EXPECT_EQ(got.status, 0) << processes << " processes";
  }
}

// The same files everywhere still rank, with the labels compared.
TEST_F(MpiDisagreementTest, AgreeingProcessesRank) {
  write_files(nullptr);
  const Outcome got = launch({{MPI_SELECT_MID_PATH, 3}}, {"head.txt", "data.bin"}, true, true, ":",
                             kAgreementSeconds);
  EXPECT_EQ(std::count(got.out.begin(), got.out.end(), '\n'), 9) << got.out << mpirun_errors();
  EXPECT_EQ(statuses(3), (std::vector<std::string>{"0", "0", "0"}));
}

// Processes given different command lines (as with mpirun's ":" between
// programs): before any of them opens a file, rank 0 names the first process
// whose number of file names differs from process 0's, and every process
// ends with status 1 within the time limit. A process whose own command line
// is fine must not wait on its file meanwhile: in the last case process 0's
// file is a pipe that nobody writes.
struct CommandLineCase {
  std::string name;
  std::vector<Part> parts;
  std::string message;
  bool rank_zero_reads_a_pipe = false;
};

void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

class MpiCommandLineTest : public MpiPerRankFilesTest,
                           public ::testing::WithParamInterface<CommandLineCase> {};

using Args = std::vector<std::string>;
const Args kPacked = {"head.txt", "data.bin"};
const Args kThreeNames = {"head.txt", "data.bin", "data.bin"};
const Args kText = {"data.txt"};

INSTANTIATE_TEST_SUITE_P(
    Cases, MpiCommandLineTest,
    ::testing::Values(
        CommandLineCase{"ThirdFileName",
                        {{MPI_SELECT_MID_PATH, 2, kPacked}, {MPI_SELECT_MID_PATH, 1, kThreeNames}},
                        "process 2 was given 3 file names, process 0 was given 2 file names\n"},
        CommandLineCase{"ThirdFileNameOnProcessZero",
                        {{MPI_SELECT_MID_PATH, 1, kThreeNames}, {MPI_SELECT_MID_PATH, 2, kPacked}},
                        "process 1 was given 2 file names, process 0 was given 3 file names\n"},
        CommandLineCase{"NoFileName",
                        {{MPI_SELECT_MID_PATH, 2, kText}, {MPI_SELECT_MID_PATH, 1, Args{}}},
                        "process 2 was given 0 file names, process 0 was given 1 file name\n"},
        CommandLineCase{"NoFileNameOnProcessZero",
                        {{MPI_SELECT_MID_PATH, 1, Args{}}, {MPI_SELECT_MID_PATH, 2, kText}},
                        "process 1 was given 1 file name, process 0 was given 0 file names\n"},
        CommandLineCase{"OneFileNameOnly",
                        {{MPI_SELECT_MID_PATH, 1, kPacked},
                         {MPI_SELECT_MID_PATH, 1, Args{"head.txt"}},
                         {MPI_SELECT_MID_PATH, 1, kPacked}},
                        "process 1 was given 1 file name, process 0 was given 2 file names\n"},
        CommandLineCase{"EarlyErrorOnOneProcess",
                        {{MPI_SELECT_MID_PATH, 2, kText},
                         {MPI_SELECT_MID_PATH, 1, Args{"absent.txt"}}},
                        "absent.txt: cannot be opened: No such file or directory\n"},
        CommandLineCase{"ProcessZeroWouldWaitOnAPipe",
                        {{MPI_SELECT_MID_PATH, 1, kText}, {MPI_SELECT_MID_PATH, 2, kThreeNames}},
                        "process 1 was given 3 file names, process 0 was given 1 file name\n",
                        true}),
    [](const auto& case_info) { return case_info.param.name; });

TEST_P(MpiCommandLineTest, EveryProcessEndsWithTheAgreedLine) {
  const CommandLineCase& c = GetParam();
  write_files(nullptr);
  if (c.rank_zero_reads_a_pipe) {
    const fs::path text = dir_ / "rank0" / "data.txt";
    fs::remove(text);
    ASSERT_EQ(::mkfifo(text.c_str(), 0600), 0);
  }
  int processes = 0;
  for (const Part& part : c.parts) processes += part.processes;
  for (const bool wrapped : {true, false}) {
    SCOPED_TRACE(wrapped ? "each status" : "mpirun's status");
    const Outcome got = launch(c.parts, {}, wrapped, true, ":", kAgreementSeconds);
    EXPECT_EQ(got.out, c.message) << mpirun_errors();
    if (wrapped) {
      EXPECT_EQ(statuses(processes),
                std::vector<std::string>(static_cast<std::size_t>(processes), "1"));
    } else {
      EXPECT_EQ(got.status, 1) << "124 means the run hung";
    }
  }
}

// Each process's own standard output failing: a full device, a closed
// descriptor, a pipe whose reader has gone with SIGPIPE ignored. Rank 0's
// first failed line stops every process, with status 1 on each; SIGPIPE at
// its default ends rank 0 and so the run.
TEST_F(MpiRunTest, FailedWriteOnRankZeroEndsEveryProcess) {
  write_dataset(dir_, 64, 3000, 3, 9);
  const std::string dead_pipe =
      "trap '' PIPE && f=pipe.$OMPI_COMM_WORLD_RANK && mkfifo $f && "
      "{ { exec 3<$f; } & } && exec >$f && wait";
  const struct {
    const char* name;
    std::string prefix;
  } cases[] = {{"full device", "exec >/dev/full"},
               {"closed descriptor", "exec >&-"},
               {"broken pipe", dead_pipe}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* program : {MPI_SELECT_MID_PATH, MPI_SELECT_MIQ_PATH}) {
      const Outcome got = launch({{program, 3}}, {"data.txt"}, true, false, c.prefix, 60);
      EXPECT_EQ(got.out, "");
      EXPECT_EQ(statuses(3), (std::vector<std::string>{"1", "1", "1"})) << mpirun_errors();
      for (int r = 0; r < 3; ++r) fs::remove(dir_ / ("pipe." + std::to_string(r)));
    }
  }
  const std::string default_pipe =
      "f=pipe.$OMPI_COMM_WORLD_RANK && mkfifo $f && { { exec 3<$f; } & } && exec >$f && wait";
  const Outcome got =
      launch({{MPI_SELECT_MID_PATH, 3}}, {"data.txt"}, false, false, default_pipe, 60);
  EXPECT_NE(got.status, 0);
  EXPECT_NE(got.status, 124) << "the run hung until the time limit";
}

// A host lost while the processes read or rank, on the test cluster
// (tests/cluster/netns-cluster.sh run sets MRMR_CLUSTER_SCRIPT): its
// processes killed, or its link taken down. Eight processes on four hosts,
// process r on host r % 4 + 1, so host 3 holds processes 2 and 6. Every
// other process ends within 10 s of the fault with status 1, and standard
// output is the one line naming process 2, after no ranking line (reading)
// or after the first lines of the single-process ranking (ranking): never
// a ranking taken for complete. mpirun is told not to end the job at the
// first process that dies, so that the others speak for themselves.
enum class Fault { kill, link_down };
enum class Phase { reading, ranking };

struct HostFaultCase {
  Fault fault;
  Phase phase;
};

void PrintTo(const HostFaultCase& c, std::ostream* out) {
  *out << (c.fault == Fault::kill ? "kill" : "link down") << " while "
       << (c.phase == Phase::reading ? "reading" : "ranking");
}

class MpiHostFaultTest : public MpiRunTest, public ::testing::WithParamInterface<HostFaultCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, MpiHostFaultTest,
                         ::testing::Values(HostFaultCase{Fault::kill, Phase::reading},
                                           HostFaultCase{Fault::kill, Phase::ranking},
                                           HostFaultCase{Fault::link_down, Phase::reading},
                                           HostFaultCase{Fault::link_down, Phase::ranking}),
                         [](const auto& case_info) {
                           return std::string(case_info.param.fault == Fault::kill ? "Kill" : "LinkDown") +
                                  (case_info.param.phase == Phase::reading ? "WhileReading" : "WhileRanking");
                         });

TEST_P(MpiHostFaultTest, EverySurvivorNamesTheLostProcess) {
  const char* cluster = std::getenv("MRMR_CLUSTER_SCRIPT");
  if (cluster == nullptr || *cluster == '\0') GTEST_SKIP() << "not on the test cluster";
  const HostFaultCase c = GetParam();
  constexpr int kProcesses = 8;
  constexpr int kLostHost = 3;
  const std::vector<int> lost = {2, 6};
  const std::string script = quoted(cluster);

  // Reading: every process reads a pipe that gives the first bytes of the
  // file and then nothing for longer than the test. Ranking: enough
  // features that the ranking goes on for seconds after its first line.
  std::vector<std::string> args;
  std::string prefix = ":";
  std::string started;
  std::string expected_ranking;
  if (c.phase == Phase::reading) {
    write_dataset(dir_, 100, 9, 2, 5);
    for (int r = 0; r < kProcesses; ++r) fs::create_directory(dir_ / ("rank" + std::to_string(r)));
    prefix = "mkfifo data.txt && { { head -c 300 ../data.txt; sleep 30; } >data.txt & }";
    args = {"data.txt"};
    started = "sleep 2";
  } else {
    constexpr int64_t kSamples = 512;
    constexpr int64_t kFeatures = 40000;
    std::mt19937 random(23);
    std::string head = std::to_string(kSamples) + " " + std::to_string(kFeatures) + "\n";
    for (int64_t s = 0; s < kSamples; ++s) head += std::to_string(random() % 3) + " ";
    write_file(dir_ / "head.txt", head + "\n");
    std::string packed(static_cast<std::size_t>(kSamples * kFeatures / 8), '\0');
    for (char& byte : packed) byte = static_cast<char>(random());
    write_file(dir_ / "data.bin", packed);
    args = {"head.txt", "data.bin"};
    expected_ranking = single(SELECT_MID_PATH, args).out;
    started = "[ -s out ]";
  }
  fs::create_directory(dir_ / "rank0");  // unused in the ranking case
  const bool per_rank_dirs = c.phase == Phase::reading;
  const std::string where =
      quoted(dir_.string()) + (per_rank_dirs ? "/rank$OMPI_COMM_WORLD_RANK" : "");
  const std::string body = "cd " + where + " && " + prefix + " && \"$0\" \"$@\"; echo $? >" +
                           quoted(dir_.string()) + "/status.$OMPI_COMM_WORLD_RANK";
  std::string run = "timeout -k 5 120 " + launcher() + " --enable-recovery -np " +
                    std::to_string(kProcesses) + " sh -c " + quoted(body) + " ";
  append_words(run, MPI_SELECT_MID_PATH, args);
  const std::string fault =
      c.fault == Fault::kill
          ? script + " kill " + std::to_string(kLostHost) + " select_mid"
          : script + " link " + std::to_string(kLostHost) + " down";
  // The run in the background, the fault once it is under way (within a
  // minute).
  const std::string command = "cd " + quoted(dir_.string()) + " || exit 4; { " + run +
                              " >out 2>mpirun.err </dev/null & echo $! >run.pid; wait $!; "
                              "echo $? >mpirun.status; } >/dev/null 2>&1 </dev/null & i=0; until " +
                              started + "; do sleep 0.1; i=$((i + 1)); [ $i -lt 600 ] || exit 3; done; " +
                              fault;
  ASSERT_EQ(run_shell(command, dir_ / "fault.err").status, 0) << file_text(dir_ / "fault.err");
  const auto fault_time = std::chrono::steady_clock::now();

  // Every survivor's status, within 10 s.
  std::vector<int> survivors;
  for (int r = 0; r < kProcesses; ++r) {
    if (std::find(lost.begin(), lost.end(), r) == lost.end()) survivors.push_back(r);
  }
  const auto all_ended = [&] {
    return std::all_of(survivors.begin(), survivors.end(), [&](int r) {
      return fs::exists(dir_ / ("status." + std::to_string(r)));
    });
  };
  while (!all_ended() && std::chrono::steady_clock::now() - fault_time < std::chrono::seconds(15)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const auto took = std::chrono::steady_clock::now() - fault_time;
  // Then the launcher is ended, which waits for the lost host; with its
  // link back up for the next run.
  if (c.fault == Fault::link_down) {
    run_shell(script + " link " + std::to_string(kLostHost) + " up", dir_ / "fault.err");
  }
  run_shell("kill -TERM $(cat " + quoted((dir_ / "run.pid").string()) + ")", dir_ / "fault.err");
  for (int i = 0; i < 200 && !fs::exists(dir_ / "mpirun.status"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  EXPECT_LE(took, std::chrono::seconds(10)) << mpirun_errors();
  const std::vector<std::string> got_statuses = statuses(kProcesses);
  for (const int r : survivors) {
    EXPECT_EQ(got_statuses[static_cast<std::size_t>(r)], "1") << "process " << r;
  }
  // The cluster's hosts are named after the cluster (netns-cluster.sh).
  const char* name = std::getenv("MRMR_CLUSTER_NAME");
  const std::string host = std::string(name != nullptr && *name != '\0' ? name : "mrmrc") + "-h3";
  const std::string message = std::string(args[0]) + ": process 2 on host " + host + " was lost\n";
  const std::string out = file_text(dir_ / "out");
  ASSERT_GE(out.size(), message.size()) << out << mpirun_errors();
  EXPECT_EQ(out.substr(out.size() - message.size()), message) << mpirun_errors();
  const std::string ranked = out.substr(0, out.size() - message.size());
  if (c.phase == Phase::reading) {
    EXPECT_EQ(ranked, "");
  } else {
    EXPECT_NE(ranked, "") << "the fault came before the ranking";
    EXPECT_LT(ranked.size(), expected_ranking.size()) << "the ranking ended before the fault";
    EXPECT_EQ(expected_ranking.substr(0, ranked.size()), ranked);
  }
}

// A bit matrix larger than one host's memory limit that fits four, on the
// test cluster with a small limit (MRMR_CLUSTER_MEMORY_LIMIT, in bytes, at
// most 1 GiB): the single-process program cannot rank it on one host, one
// process on each of four hosts ranks it to the bytes of an unlimited single
// process, each holding at most its block of rows + 10% + 64 MiB at its peak.
TEST_F(MpiRunTest, ABitMatrixLargerThanOneHostFitsFour) {
  const char* cluster = std::getenv("MRMR_CLUSTER_SCRIPT");
  const char* limit_text = std::getenv("MRMR_CLUSTER_MEMORY_LIMIT");
  if (cluster == nullptr || *cluster == '\0' || limit_text == nullptr || *limit_text == '\0') {
    GTEST_SKIP() << "not on the test cluster with a memory limit";
  }
  const int64_t limit = std::stoll(limit_text);
  if (limit > (int64_t{1} << 30)) GTEST_SKIP() << "a host's memory limit is above 1 GiB";
  constexpr int kHosts = 4;
  constexpr int64_t kSamples = int64_t{1} << 21;  // 256 KiB a row
  constexpr int64_t kRowBytes = kSamples / 8;
  const int64_t features = (limit + limit / 3) / kRowBytes + 1;
  ASSERT_GT(features * kRowBytes, limit);
  std::mt19937 random(31);
  {
    std::string head = std::to_string(kSamples) + " " + std::to_string(features) + "\n";
    for (int64_t s = 0; s < kSamples; ++s) head += static_cast<char>('0' + random() % 3), head += ' ';
    write_file(dir_ / "head.txt", head + "\n");
    std::ofstream bits(dir_ / "data.bin", std::ios::binary);
    std::vector<uint32_t> row(static_cast<std::size_t>(kRowBytes / 4));
    for (int64_t f = 0; f < features; ++f) {
      for (uint32_t& word : row) word = static_cast<uint32_t>(random());
      bits.write(reinterpret_cast<const char*>(row.data()), kRowBytes);
    }
  }
  const std::vector<std::string> args = {"head.txt", "data.bin"};
  const Outcome expected = single(SELECT_MID_PATH, args);
  ASSERT_EQ(expected.status, 0);

  // Each process in a folder of its own, where GNU time leaves its peak
  // resident size in KiB.
  for (int r = 0; r < kHosts; ++r) fs::create_directory(dir_ / ("rank" + std::to_string(r)));
  const Outcome got = distributed("/usr/bin/time",
                                  {"-f", "%M", "-o", "peak", MPI_SELECT_MID_PATH, "../head.txt",
                                   "../data.bin"},
                                  kHosts, true, true);
  EXPECT_EQ(got.out, expected.out) << mpirun_errors();
  EXPECT_EQ(statuses(kHosts), std::vector<std::string>(kHosts, "0")) << mpirun_errors();
  // The blocks are equal but for one row: each process has a host's threads.
  const int64_t block_bytes = (features + kHosts - 1) / kHosts * kRowBytes;
  for (int r = 0; r < kHosts; ++r) {
    const std::string peak = file_text(dir_ / ("rank" + std::to_string(r)) / "peak");
    ASSERT_FALSE(peak.empty()) << "process " << r;
    EXPECT_LE(std::stoll(peak) * 1024, block_bytes + block_bytes / 10 + (int64_t{64} << 20))
        << "process " << r << " of " << kHosts << ", block of " << block_bytes << " bytes";
  }

  // One host alone cannot hold it (last: the kernel may take a moment to
  // give back what a process it ended for want of memory held).
  std::string alone = "cd " + quoted(dir_.string()) + " && " + quoted(cluster) + " exec 1 ";
  append_words(alone, SELECT_MID_PATH, args);
  const Outcome on_one_host = run_shell(alone, dir_ / "alone.err");
  EXPECT_NE(on_one_host.status, 0);
  EXPECT_NE(on_one_host.out, expected.out);
}

}  // namespace
