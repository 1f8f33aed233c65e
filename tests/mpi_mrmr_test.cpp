// The MPI build of the mrmr command under mpirun, against the command run
// alone on the same files: the same bytes on standard output and in every
// file written (--out, --plot), the same messages on standard error from
// process 0 and none from the others, and the same exit status from every
// process, for each input form, criterion, output format and number of
// picks (and so strategy), with 1 to 5 processes (and 4 and 8 across the
// hosts of the test cluster when MRMR_MPI_LAUNCHER is set).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/folder_files.h"
#include "support/mpi_launch.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::append_words;
using test_support::quoted;
using test_support::run_shell;
using test_support::write_file;

std::string file_text(const fs::path& path) { return test_support::read_file(path); }
using Args = std::vector<std::string>;

constexpr int kTimeLimitSeconds = 120;

std::vector<int> process_counts() {
  std::vector<int> counts = {1, 2, 3, 4, 5};
  const char* given = std::getenv("MRMR_MPI_LAUNCHER");
  if (given != nullptr && *given != '\0') counts.push_back(8);
  return counts;
}

// What a run gave: what came on standard output, each process's standard error
// and exit status (one process alone: its own), and the files it wrote.
struct Ran {
  std::string out;
  std::vector<std::string> errors;
  std::vector<std::string> statuses;
  std::string written;  // the files named by kWritten, in order, each behind its name
};

// The files that --out and --plot name in the cases.
const char* const kWritten[] = {"r.tsv", "r.svg"};

// A small random dataset in every form the command reads, in dir/in: this
// project's one-file (d.txt) and two-file forms (h.txt, d.bin) with names
// (names.txt), delimited text (d.csv; l.csv with columns of 1 to 5 levels)
// and VCF (d.vcf, pheno.txt). Features follow the label with noise; every
// fifth is a copy of the one before it, so that ties meet across blocks.
void write_inputs(const fs::path& in) {
  constexpr std::size_t kSamples = 70;
  constexpr std::size_t kFeatures = 41;
  fs::create_directories(in);
  std::mt19937 random(41);
  std::vector<int> labels(kSamples);
  for (int& label : labels) label = static_cast<int>(random() % 3) + 1;
  std::vector<std::vector<int>> bits(kFeatures, std::vector<int>(kSamples));
  for (std::size_t f = 0; f < kFeatures; ++f) {
    for (std::size_t s = 0; s < kSamples; ++s) {
      int bit = labels[s] & 1;
      if (random() % 100 < 25 + f % 4 * 15) bit = static_cast<int>(random() % 2);
      bits[f][s] = f % 5 == 4 ? bits[f - 1][s] : bit;
    }
  }
  const auto text = [](std::size_t n) { return std::to_string(n); };
  std::string head = text(kSamples) + " " + text(kFeatures) + "\n";
  for (const int label : labels) head += std::to_string(label) + " ";
  head += "\n";
  std::string values;
  std::string packed((kSamples * kFeatures + 7) / 8, '\0');
  std::string names;
  for (std::size_t f = 0; f < kFeatures; ++f) {
    for (std::size_t s = 0; s < kSamples; ++s) {
      values += bits[f][s] != 0 ? "1 " : "0 ";
      const std::size_t k = f * kSamples + s;
      if (bits[f][s] != 0) packed[k / 8] = static_cast<char>(packed[k / 8] | (0x80 >> (k % 8)));
    }
    values += "\n";
    names += 'm';
    names += text(f) + "\n";
  }
  write_file(in / "d.txt", head + values);
  write_file(in / "h.txt", head);
  write_file(in / "d.bin", packed);
  write_file(in / "names.txt", names);

  std::string csv = "label";
  for (std::size_t f = 0; f < kFeatures; ++f) csv += ",f" + text(f);
  // l.csv: columns of 1 to 5 levels beside binary ones, and a measured
  // column cut into bins.
  std::string leveled = "label,three,f0";
  for (std::size_t f = 0; f < 12; ++f) {
    leveled += ",c";
    leveled += text(f);
  }
  leveled += ",measured\n";
  csv += "\n";
  for (std::size_t s = 0; s < kSamples; ++s) {
    const std::string label = std::to_string(labels[s]);
    csv += label;
    for (std::size_t f = 0; f < kFeatures; ++f) csv += bits[f][s] != 0 ? ",1" : ",0";
    csv += "\n";
    leveled += label + "," + text((s + static_cast<std::size_t>(labels[s])) % 3) + "," +
               std::to_string(bits[0][s]);
    for (std::size_t f = 0; f < 12; ++f) {
      const std::size_t levels = f % 5 + 1;
      const auto code = static_cast<std::size_t>(bits[f][s] + 2 * bits[f + 1][s]) + s % (f % 3 + 1);
      leveled += ',';
      leveled += text(code % levels);
    }
    leveled += ',';
    leveled += std::to_string(static_cast<double>(labels[s]) * 0.5 +
                              static_cast<double>(random() % 1000) / 400.0);
    leveled += '\n';
  }
  write_file(in / "d.csv", csv);
  write_file(in / "l.csv", leveled);

  std::string vcf =
      "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
      "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
      "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
  std::string pheno;
  for (std::size_t s = 0; s < kSamples; ++s) {
    vcf += "\ts" + text(s);
    const std::string sample = 's' + text(s);
    pheno += sample + ' ' + sample + ' ' + std::to_string(labels[s]) + '\n';
  }
  vcf += "\n";
  for (std::size_t f = 0; f < kFeatures; ++f) {
    vcf += "1\t" + text(100 + f) + "\trs" + text(f) + "\tA\tG\t.\t.\t.\tGT";
    for (std::size_t s = 0; s < kSamples; ++s) vcf += bits[f][s] != 0 ? "\t0/1" : "\t0/0";
    vcf += "\n";
  }
  write_file(in / "d.vcf", vcf);
  write_file(in / "pheno.txt", pheno);
}

class MpiMrmrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_inputs(dir_ / "in");
    fs::copy(EXAMPLES_DIR "/example.bed", dir_ / "in");
    fs::copy(EXAMPLES_DIR "/example.bim", dir_ / "in");
    fs::copy(EXAMPLES_DIR "/example.fam", dir_ / "in");
  }

  // Clears and makes the folder a run works in; the inputs are in ../in.
  fs::path fresh(const std::string& name) {
    const fs::path where = dir_ / name;
    fs::remove_all(where);
    fs::create_directories(where);
    return where;
  }

  static std::string written(const fs::path& where) {
    std::string files;
    for (const char* name : kWritten) {
      if (fs::exists(where / name)) files += std::string(name) + ":\n" + file_text(where / name);
    }
    return files;
  }

  // The command alone, in dir/alone, after the shell command `prefix`.
  Ran alone(const Args& args, const std::string& prefix = ":") {
    const fs::path where = fresh("alone");
    std::string command = "cd " + quoted(where.string()) + " && " + prefix + " && ";
    append_words(command, MRMR_PATH, args);
    const test_support::ShellOutcome got = run_shell(command, where / "err");
    return {got.out, {file_text(where / "err")}, {std::to_string(got.status)}, written(where)};
  }

  // The MPI build with `processes` processes, each in dir/run (or, with
  // per_rank_dirs, in dir/run/rank<r>), with its standard error into err.<r>
  // and its status into status.<r> there; `prefix` is a shell command each
  // process runs first.
  // `options` go to the launcher.
  Ran distributed(const Args& args, int processes, bool per_rank_dirs = false,
                  const std::string& prefix = ":", const std::string& options = "") {
    const fs::path where = fresh("run");
    const std::string run_dir = quoted(where.string());
    const std::string rank = "$OMPI_COMM_WORLD_RANK";
    if (per_rank_dirs) {
      for (int r = 0; r < processes; ++r) fs::create_directory(where / ("rank" + std::to_string(r)));
    }
    const std::string body = "cd " + run_dir + (per_rank_dirs ? "/rank" + rank : "") + " && " +
                             prefix + " && \"$0\" \"$@\" 2>" + run_dir + "/err." + rank +
                             "; echo $? >" + run_dir + "/status." + rank;
    std::string command = "OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 timeout -k 5 " +
                          std::to_string(kTimeLimitSeconds) + " " + test_support::mpi_launcher() +
                          " " + options + " -np " + std::to_string(processes) + " sh -c " + quoted(body) + " ";
    append_words(command, MPI_MRMR_PATH, args);
    const test_support::ShellOutcome got = run_shell(command, dir_ / "mpirun.err");
    Ran run{got.out, {}, {}, written(where)};
    for (int r = 0; r < processes; ++r) {
      const std::string number = std::to_string(r);
      run.errors.push_back(file_text(where / ("err." + number)));
      std::string status = fs::exists(where / ("status." + number))
                               ? file_text(where / ("status." + number))
                               : "-";
      while (!status.empty() && status.back() == '\n') status.pop_back();
      run.statuses.push_back(status);
    }
    return run;
  }

  std::string mpirun_errors() { return file_text(dir_ / "mpirun.err"); }

  // Every process count gives what the command gives alone.
  void expect_as_alone(const Args& args, const std::string& prefix = ":") {
    const Ran expected = alone(args, prefix);
    for (const int p : process_counts()) {
      SCOPED_TRACE(std::to_string(p) + " processes");
      const Ran got = distributed(args, p, false, prefix);
      EXPECT_EQ(got.out, expected.out) << mpirun_errors();
      EXPECT_EQ(got.written, expected.written);
      ASSERT_EQ(got.errors.size(), static_cast<std::size_t>(p));
      EXPECT_EQ(got.errors[0], expected.errors[0]);
      for (std::size_t r = 1; r < got.errors.size(); ++r) EXPECT_EQ(got.errors[r], "") << "process " << r;
      EXPECT_EQ(got.statuses, Args(static_cast<std::size_t>(p), expected.statuses[0]));
    }
  }

  test_support::TempDir temp_;
  fs::path dir_ = temp_.path();
};

// A case of the table: the command line of mrmr rank, and the exit status
// the command gives alone.
struct RankCase {
  std::string name;
  Args args;
  int status;
};

void PrintTo(const RankCase& c, std::ostream* out) { *out << c.name; }

class MpiMrmrRankTest : public MpiMrmrTest, public ::testing::WithParamInterface<RankCase> {};

// Rows by input form, criterion, number of picks (a top K of few picks
// takes the lazy steps alone, the whole ranking the full sweep) and output;
// then the faults, the same from one process or several.
INSTANTIATE_TEST_SUITE_P(
    Cases, MpiMrmrRankTest,
    ::testing::Values(
        RankCase{"TextWhole", {"rank", "../in/d.txt"}, 0},
        RankCase{"TextTopMiq", {"rank", "-c", "miq", "--top", "2", "-f", "text", "../in/d.txt"}, 0},
        RankCase{"PackedTopJson", {"rank", "--top", "2", "-f", "json", "../in/h.txt", "../in/d.bin"}, 0},
        RankCase{"PackedNamesMiq",
                 {"rank", "-c", "miq", "--names", "../in/names.txt", "../in/h.txt", "../in/d.bin"}, 0},
        RankCase{"CsvOutAndPlot",
                 {"rank", "--top", "12", "--out", "r.tsv", "--plot", "r.svg", "../in/d.csv"}, 0},
        RankCase{"BedTopJson", {"rank", "--top", "5", "-f", "json", "../in/example.bed"}, 0},
        RankCase{"BedRecessiveMiq",
                 {"rank", "-c", "miq", "--encoding", "recessive", "--bfile", "../in/example"}, 0},
        RankCase{"VcfTop", {"rank", "--top", "6", "--pheno", "../in/pheno.txt", "../in/d.vcf"}, 0},
        RankCase{"JmiWhole", {"rank", "-c", "jmi", "../in/d.txt"}, 0},
        RankCase{"CmimTop", {"rank", "-c", "cmim", "--top", "7", "../in/h.txt", "../in/d.bin"}, 0},
        RankCase{"NjmimTopJson", {"rank", "-c", "njmim", "--top", "4", "-f", "json", "../in/d.csv"}, 0},
        RankCase{"MifsBetaText",
                 {"rank", "-c", "mifs", "--beta", "0.5", "-f", "text", "../in/example.bed"}, 0},
        RankCase{"DisrTopVcf",
                 {"rank", "-c", "disr", "--top", "9", "--pheno", "../in/pheno.txt", "../in/d.vcf"}, 0},
        RankCase{"LeveledWhole", {"rank", "../in/l.csv"}, 0},
        RankCase{"LeveledTopMiq", {"rank", "-c", "miq", "--top", "5", "../in/l.csv"}, 0},
        RankCase{"LeveledIcapJson", {"rank", "-c", "icap", "-f", "json", "../in/l.csv"}, 0},
        RankCase{"LeveledJmimTop", {"rank", "-c", "jmim", "--top", "6", "../in/l.csv"}, 0},
        RankCase{"LeveledAdditiveBed",
                 {"rank", "-c", "cife", "--encoding", "additive", "--top", "8", "../in/example.bed"}, 0},
        RankCase{"OneThread", {"rank", "--threads", "1", "--top", "9", "../in/h.txt", "../in/d.bin"}, 0},
        RankCase{"MissingFile", {"rank", "../in/absent.txt"}, 1},
        RankCase{"MissingPackedFile", {"rank", "../in/h.txt", "../in/absent.bin"}, 1},
        RankCase{"TooFewNames",
                 {"rank", "--names", "../in/pheno.txt", "../in/h.txt", "../in/d.bin"}, 1},
        RankCase{"BadOption", {"rank", "--no-such-option", "../in/d.txt"}, 2},
        RankCase{"BadTop", {"rank", "--top", "x", "../in/d.txt"}, 2},
        RankCase{"OutOverInput", {"rank", "--out", "../in/d.txt", "../in/d.txt"}, 2},
        RankCase{"OutIntoAbsentFolder", {"rank", "--out", "absent/r.tsv", "../in/d.txt"}, 1},
        RankCase{"Version", {"--version"}, 0},
        RankCase{"Help", {"rank", "--help"}, 0}),
    [](const auto& case_info) { return case_info.param.name; });

TEST_P(MpiMrmrRankTest, SameBytesAndStatusAsTheCommandAlone) {
  const RankCase& c = GetParam();
  ASSERT_EQ(alone(c.args).statuses[0], std::to_string(c.status)) << alone(c.args).errors[0];
  expect_as_alone(c.args);
}

// Faults in the input that only the process holding their block sees:
// the one message of the command alone.
TEST_F(MpiMrmrTest, AFaultInTheLastBlockIsTheCommandsMessage) {
  std::string text = file_text(dir_ / "in" / "d.txt");
  text[text.size() - 3] = '2';  // the last feature's last sample but one
  write_file(dir_ / "in" / "bad.txt", text);
  const std::string packed = file_text(dir_ / "in" / "d.bin");
  write_file(dir_ / "in" / "short.bin", packed.substr(0, packed.size() - 20));
  for (const Args& args : {Args{"rank", "../in/bad.txt"}, Args{"rank", "../in/h.txt", "../in/short.bin"}}) {
    SCOPED_TRACE(args.back());
    ASSERT_EQ(alone(args).statuses[0], "1");
    expect_as_alone(args);
  }
}

// Standard output failing on every process (a full device): process 0's
// failed write stops the ranking of all, with the command's message and
// status; with --out only process 0 writes, so the others' failing output
// does not matter.
TEST_F(MpiMrmrTest, AFailedWriteIsTheCommandsMessage) {
  for (const Args& args : {Args{"rank", "../in/d.txt"}, Args{"rank", "--out", "r.tsv", "../in/d.txt"}}) {
    SCOPED_TRACE(args[1]);
    expect_as_alone(args, "exec >/dev/full");
  }
  ASSERT_EQ(alone({"rank", "../in/d.txt"}, "exec >/dev/full").statuses[0], "1");
}

// Standard input reaches process 0 alone: several processes refuse it with
// one message; one process ranks it as the command alone.
TEST_F(MpiMrmrTest, StandardInputIsForOneProcessOnly) {
  const Args args = {"rank", "-"};
  const std::string feed = "exec <../in/d.txt";
  ASSERT_EQ(alone(args, feed).statuses[0], "0");
  for (const int p : {2, 3}) {
    const Ran got = distributed(args, p, false, feed);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.errors[0], "mrmr: -: standard input reaches one process only; name a file\n")
        << mpirun_errors();
    EXPECT_EQ(got.statuses, Args(static_cast<std::size_t>(p), "1"));
  }
  const Ran expected = alone(args, feed);
  const Ran one = distributed(args, 1, false, feed);
  EXPECT_EQ(one.out, expected.out);
  EXPECT_EQ(one.statuses, Args{"0"});
}

// Processes given different command lines end alike, before any reads.
TEST_F(MpiMrmrTest, AnotherCommandLineOnOneProcessIsNamed) {
  const Ran got = distributed({"rank", "../../in/d.txt"}, 3, true,
                              "[ $OMPI_COMM_WORLD_RANK != 2 ] || set -- \"$@\" --top 3");
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.errors[0], "mrmr: process 2 was given another command line than process 0\n")
      << mpirun_errors();
  EXPECT_EQ(got.statuses, (Args{"2", "2", "2"}));
}

// A process lost while the others wait for it: every other process ends
// with status 1 within seconds, process 0 naming the lost one on standard
// error, and nothing on standard output. Process 1 reads a pipe that
// nobody writes and is killed 2 s on; mpirun is told not to end the others
// itself.
TEST_F(MpiMrmrTest, ALostProcessIsNamed) {
  const std::string prefix =
      "if [ $OMPI_COMM_WORLD_RANK = 1 ]; then mkfifo d.txt; { (sleep 2; kill -KILL $$) & }; "
      "exec \"$0\" \"$@\" 2>/dev/null; fi; cp ../../in/d.txt .";
  const Ran got = distributed({"rank", "d.txt"}, 3, true, prefix, "--enable-recovery");
  EXPECT_EQ(got.out, "");
  const std::string start = "mrmr: d.txt: process 1 on host ";
  const std::string end = " was lost\n";
  const std::string& said = got.errors[0];
  EXPECT_EQ(said.substr(0, start.size()), start) << said << mpirun_errors();
  ASSERT_GE(said.size(), end.size());
  EXPECT_EQ(said.substr(said.size() - end.size()), end);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(got.errors[2], "");
  EXPECT_EQ(got.statuses[0], "1");
  EXPECT_EQ(got.statuses[2], "1");
}

}  // namespace
