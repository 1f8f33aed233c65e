// The mrmr command run as a child process: its command line (statuses,
// usage lines, help and version), its rankings against select_mid and
// select_miq on the same files, --top, the two output formats, --out
// written whole or not at all, failed writes, and convert.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildResult;
using test_support::run_program;
using test_support::TempDir;

const std::string kMrmr = MRMR_PATH;
const std::string kSelectMid = SELECT_MID_PATH;
const std::string kSelectMiq = SELECT_MIQ_PATH;
const std::string kExamples = EXAMPLES_DIR;

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator)) fields.push_back(field);
  return fields;
}

// The names of the files in a folder, to see that nothing is left behind.
std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Labels 0 0 1 1; features 0011, 0101, 0011 (see the programs' own tests):
// MID picks 1, 2, 3; MIQ picks 1, 3, 2.
const std::string kSmall = "4 3\n0 0 1 1\n0 0 1 1\n0 1 0 1\n0 0 1 1\n";

// ---- The command line ----

struct CommandCase {
  std::string name;
  std::vector<std::string> args;  // "{dir}" stands for a folder holding d.txt
  int status;
  std::string out_start;  // what standard output starts with
  std::string err;        // a line standard error must hold, or empty for none
};

std::ostream& operator<<(std::ostream& out, const CommandCase& c) { return out << c.name; }

const std::string kRankUsage = "Usage: mrmr rank [OPTION]... INPUT...";
const std::string kConvertUsage = "Usage: mrmr convert [OPTION]... INPUT... --out PREFIX";

std::vector<CommandCase> command_cases() {
  return {
      {"NoCommand", {}, 2, "", "Usage: mrmr COMMAND [OPTION]... INPUT..."},
      {"UnknownCommand", {"sort", "{dir}/d.txt"}, 2, "", "mrmr: unknown command 'sort'"},
      {"UnknownTopOption", {"--frobnicate"}, 2, "", "mrmr: unrecognized option '--frobnicate'"},
      {"Help", {"--help"}, 0, "Usage: mrmr COMMAND", ""},
      {"HelpShort", {"-h"}, 0, "Usage: mrmr COMMAND", ""},
      {"RankHelp", {"rank", "--help"}, 0, kRankUsage, ""},
      {"RankHelpAmongOtherOptions", {"rank", "-k", "3", "-h", "{dir}/d.txt"}, 0, kRankUsage, ""},
      {"ConvertHelp", {"convert", "--help"}, 0, kConvertUsage, ""},
      {"HelpCommand", {"help", "rank"}, 0, kRankUsage, ""},
      {"Version", {"--version"}, 0, "mrmr (mrmr_rank) ", ""},
      {"RankWithoutInput", {"rank"}, 2, "", kRankUsage},
      {"RankUnknownOption", {"rank", "--best", "{dir}/d.txt"}, 2, "", kRankUsage},
      {"RankUnknownShortOption", {"rank", "-z", "{dir}/d.txt"}, 2, "",
       "mrmr: invalid option -- 'z'"},
      {"MissingValue", {"rank", "{dir}/d.txt", "--top"}, 2, "",
       "mrmr: option '--top' requires an argument"},
      {"MissingShortValue", {"rank", "{dir}/d.txt", "-k"}, 2, "",
       "mrmr: option requires an argument -- 'k'"},
      {"FlagWithValue", {"rank", "--quiet=yes", "{dir}/d.txt"}, 2, "",
       "mrmr: option '--quiet' doesn't allow an argument"},
      {"TopZero", {"rank", "--top", "0", "{dir}/d.txt"}, 2, "",
       "mrmr: invalid --top value '0': expected a whole number from 1 to 2147483647"},
      {"TopNotANumber", {"rank", "--top=5x", "{dir}/d.txt"}, 2, "", kRankUsage},
      {"TopNegative", {"rank", "-k", "-1", "{dir}/d.txt"}, 2, "", kRankUsage},
      {"TopBeyondTheLimit", {"rank", "-k", "2147483648", "{dir}/d.txt"}, 2, "", kRankUsage},
      {"ThreadsZero", {"rank", "--threads=0", "{dir}/d.txt"}, 2, "", kRankUsage},
      {"BadCriterion", {"rank", "-c", "mrmr", "{dir}/d.txt"}, 2, "",
       "mrmr: invalid --criterion value 'mrmr': expected mid or miq"},
      {"BadFormat", {"rank", "--format", "csv", "{dir}/d.txt"}, 2, "", kRankUsage},
      {"BadInputFormat", {"rank", "-i", "xlsx", "{dir}/d.txt"}, 2, "", kRankUsage},
      {"BadEncoding", {"rank", "--bfile", "{dir}/d", "--encoding", "additive"}, 2, "",
       "mrmr: invalid --encoding value 'additive': expected dominant, recessive, het or "
       "genotype"},
      {"BadMissing", {"rank", "--bfile", "{dir}/d", "--missing", "drop"}, 2, "", kRankUsage},
      {"BadSeparator", {"rank", "--sep", ",;", "{dir}/d.csv"}, 2, "", kRankUsage},
      {"ThreeInputs", {"rank", "{dir}/d.txt", "{dir}/d.txt", "{dir}/d.txt"}, 2, "",
       "mrmr: too many inputs: 3 given, at most 2 expected"},
      {"BfileAndAnInput", {"rank", "--bfile", "{dir}/d", "{dir}/d.txt"}, 2, "", kRankUsage},
      {"CsvOptionForPlink", {"rank", "--label", "y", "{dir}/d.bed"}, 2, "", kRankUsage},
      {"PlinkOptionForCsv", {"rank", "--encoding", "het", "{dir}/d.csv"}, 2, "", kRankUsage},
      {"NamesForCsv", {"rank", "--names", "{dir}/n.txt", "{dir}/d.csv"}, 2, "", kRankUsage},
      {"ConvertWithoutOut", {"convert", "{dir}/d.txt"}, 2, "",
       "mrmr: convert needs --out PREFIX"},
      {"ConvertTakesNoTop", {"convert", "-k", "2", "{dir}/d.txt", "-o", "{dir}/c"}, 2, "",
       kConvertUsage},
      {"RankMissingFile", {"rank", "{dir}/none.txt"}, 1, "",
       "mrmr: {dir}/none.txt: cannot be opened: No such file or directory"},
      {"RankBadDataset", {"rank", "{dir}/bad.txt"}, 1, "",
       "mrmr: {dir}/bad.txt: label 3 of 4 is not an integer"},
      {"OutInAMissingFolder", {"rank", "{dir}/d.txt", "-o", "{dir}/no/r.tsv"}, 1, "",
       "mrmr: {dir}/no/r.tsv: cannot be written: No such file or directory"},
      {"NamesOfTheWrongCount", {"rank", "{dir}/d.txt", "--names", "{dir}/two.names"}, 1, "",
       "mrmr: {dir}/two.names: 2 names for 3 features"},
      {"NamesFileMissing", {"rank", "{dir}/d.txt", "--names", "{dir}/none.names"}, 1, "",
       "mrmr: {dir}/none.names: cannot be opened: No such file or directory"},
      // "--" ends the options: what follows is a file name.
      {"DashDashEndsOptions", {"rank", "-f", "text", "--", "{dir}/d.txt"}, 0, "1 1\n", ""},
      {"GluedShortValue", {"rank", "-ftext", "-k1", "{dir}/d.txt"}, 0, "1 1\n", ""},
      {"LongOptionWithEquals", {"rank", "--format=text", "--top=1", "{dir}/d.txt"}, 0, "1 1\n",
       ""},
      {"OptionsAfterTheInput", {"rank", "{dir}/d.txt", "--format", "text", "-q"}, 0,
       "1 1\n2 0\n3 0.5\n", ""},
  };
}

std::string with_dir(std::string text, const std::string& dir) {
  for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at)) {
    text.replace(at, 5, dir);
    at += dir.size();
  }
  return text;
}

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, GivesTheStatusAndTheMessage) {
  const CommandCase& c = GetParam();
  TempDir dir;
  const std::string folder = dir.path().string();
  write_file(dir.path() / "d.txt", kSmall);
  write_file(dir.path() / "bad.txt", "4 3\n0 0 x 1\n");
  write_file(dir.path() / "two.names", "a\nb\n");
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(with_dir(arg, folder));
  const ChildResult run = run_program(kMrmr, args);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.out.substr(0, c.out_start.size()), c.out_start);
  if (c.status != 0) {
    EXPECT_EQ(run.out, "") << "a failed run prints no results";
  }
  if (c.err.empty()) {
    EXPECT_EQ(run.err, "");
  } else {
    const std::vector<std::string> lines = lines_of(run.err);
    EXPECT_NE(std::find(lines.begin(), lines.end(), with_dir(c.err, folder)), lines.end())
        << run.err;
  }
  if (c.status == 2) {
    // A bad command line shows the usage line and where to find help.
    EXPECT_NE(run.err.find("Usage: mrmr"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--help' for more information."), std::string::npos) << run.err;
  } else if (c.status == 1) {
    EXPECT_EQ(lines_of(run.err).size(), 1u) << "one message line: " << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, ::testing::ValuesIn(command_cases()),
                         [](const ::testing::TestParamInfo<CommandCase>& param_info) {
                           return param_info.param.name;
                         });

// ---- Rankings ----

struct Form {
  std::string name;
  std::vector<std::string> files;
};

std::vector<Form> example_forms() {
  return {{"one file", {kExamples + "/example.txt"}},
          {"two files", {kExamples + "/example_labels.txt", kExamples + "/example.bin"}}};
}

ChildResult run_ok(const std::string& program, const std::vector<std::string>& args) {
  ChildResult run = run_program(program, args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "") << "no progress or notes when standard error is not a terminal";
  return run;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(MrmrRank, TextLinesAreThoseOfTheProgramsForEveryFormCriterionAndThreadCount) {
  for (const Form& form : example_forms()) {
    for (const auto& [criterion, program] :
         {std::pair{"mid", kSelectMid}, std::pair{"miq", kSelectMiq}}) {
      const std::string expected = run_ok(program, form.files).out;
      ASSERT_EQ(lines_of(expected).size(), 24u);
      for (const std::string threads : {"1", "3", "16"}) {
        const ChildResult run =
            run_ok(kMrmr, with({"rank", "--format=text", "-c", criterion, "-t", threads},
                               form.files));
        EXPECT_EQ(run.out, expected) << form.name << ", " << criterion << ", " << threads;
      }
    }
  }
}

TEST(MrmrRank, TopKIsTheFirstKLinesOfTheFullRanking) {
  const std::vector<std::string> input = {kExamples + "/example.txt"};
  for (const std::string criterion : {"mid", "miq"}) {
    for (const std::string format : {"text", "tsv"}) {
      const std::vector<std::string> full =
          lines_of(run_ok(kMrmr, with({"rank", "-c", criterion, "-f", format}, input)).out);
      const std::size_t header = format == "tsv" ? 1 : 0;
      ASSERT_EQ(full.size(), 24u + header);
      for (const std::size_t k : {1u, 2u, 7u, 23u, 24u}) {
        const std::vector<std::string> top = lines_of(
            run_ok(kMrmr, with({"rank", "-c", criterion, "-f", format, "--top",
                                std::to_string(k)},
                               input))
                .out);
        const std::vector<std::string> expected(full.begin(),
                                                full.begin() + static_cast<long>(k + header));
        EXPECT_EQ(top, expected) << criterion << ", " << format << ", K = " << k;
      }
      // More picks than features: the whole ranking.
      EXPECT_EQ(lines_of(run_ok(kMrmr, with({"rank", "-c", criterion, "-f", format, "-k", "99"},
                                            input))
                             .out),
                full);
    }
  }
}

TEST(MrmrRank, TsvHasAHeaderAndRankNumberNameScoreRelevance) {
  TempDir dir;
  write_file(dir.path() / "d.txt", kSmall);
  write_file(dir.path() / "d.names", "first\nsecond one\nthird\r\n");
  const std::string names = (dir.path() / "d.names").string();
  const std::string data = (dir.path() / "d.txt").string();
  EXPECT_EQ(run_ok(kMrmr, {"rank", data, "--names", names}).out,
            "rank\tfeature\tname\tscore\trelevance\n"
            "1\t1\tfirst\t1\t1\n"
            "2\t2\tsecond one\t0\t0\n"
            "3\t3\tthird\t0.5\t1\n");
  EXPECT_EQ(run_ok(kMrmr, {"rank", "-c", "miq", data}).out,
            "rank\tfeature\tname\tscore\trelevance\n"
            "1\t1\t1\t1\t1\n"
            "2\t3\t3\t0.990099\t1\n"
            "3\t2\t2\t0\t0\n");
}

TEST(MrmrRank, TsvScoresAreTheProgramsScoresOnTheExample) {
  const std::vector<std::string> input = {kExamples + "/example.txt"};
  const std::vector<std::string> text = lines_of(run_ok(kSelectMiq, input).out);
  const std::vector<std::string> tsv = lines_of(run_ok(kMrmr, with({"rank", "-c", "miq"}, input)).out);
  ASSERT_EQ(tsv.size(), text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::vector<std::string> fields = split(tsv[i + 1], '\t');
    ASSERT_EQ(fields.size(), 5u) << tsv[i + 1];
    EXPECT_EQ(fields[0], std::to_string(i + 1));
    EXPECT_EQ(fields[1] + " " + fields[3], text[i]);
    EXPECT_EQ(fields[2], fields[1]) << "without names a feature is named by its number";
  }
  // The first pick is scored by its relevance.
  const std::vector<std::string> first = split(tsv[1], '\t');
  EXPECT_EQ(first[3], first[4]);
}

// ---- --out and failed writes ----

TEST(MrmrRank, OutWritesTheRankingAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path out = dir.path() / "ranking.tsv";
  write_file(out, "an older ranking\n");
  const ChildResult run =
      run_ok(kMrmr, {"rank", kExamples + "/example.txt", "-o", out.string()});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(read_file(out), run_ok(kMrmr, {"rank", kExamples + "/example.txt"}).out);
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"ranking.tsv"});
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::owner_read, fs::perms::owner_read);
}

TEST(MrmrRank, AFailedRunLeavesTheTargetAsItWasAndNothingBeside) {
  TempDir dir;
  const fs::path out = dir.path() / "ranking.tsv";
  write_file(out, "an older ranking\n");
  write_file(dir.path() / "bad.txt", "4 3\n0 0 1 1\n0 0 1 1\n0 2 0 1\n0 0 1 1\n");
  const ChildResult run =
      run_program(kMrmr, {"rank", (dir.path() / "bad.txt").string(), "--out", out.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read_file(out), "an older ranking\n");
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"bad.txt", "ranking.tsv"}));
}

TEST(MrmrRank, AFailedWriteToStandardOutputIsStatusOne) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"rank", kExamples + "/example.txt"},
        std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"}}) {
    // A shell redirects the child's output to the full device.
    std::string command = "exec \"" + kMrmr + "\"";
    for (const std::string& arg : args) command += " \"" + arg + "\"";
    command += " >/dev/full";
    const ChildResult run = run_program("/bin/sh", {"-c", command});
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_EQ(run.err, "mrmr: standard output: cannot be written: No space left on device\n");
  }
}

// ---- convert ----

TEST(MrmrConvert, WritesTheTwoFileFormAndNamesThatRankTheSameWithAllThreePrograms) {
  TempDir dir;
  const std::string prefix = (dir.path() / "converted").string();
  write_file(dir.path() / "example.names", [] {
    std::string names;
    for (int f = 1; f <= 24; ++f) names += "marker_" + std::to_string(f) + "\n";
    return names;
  }());
  const std::string names = (dir.path() / "example.names").string();
  for (const Form& form : example_forms()) {
    const ChildResult run =
        run_ok(kMrmr, with(with({"convert", "--out", prefix}, form.files), {"--names", names}));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(folder_entries(dir.path()),
              (std::vector<std::string>{"converted.bin", "converted.names", "converted.txt",
                                        "example.names"}));
    EXPECT_EQ(read_file(prefix + ".names"), read_file(names));
    const std::vector<std::string> converted = {prefix + ".txt", prefix + ".bin"};
    for (const auto& [criterion, program] :
         {std::pair{"mid", kSelectMid}, std::pair{"miq", kSelectMiq}}) {
      const std::string expected = run_ok(program, form.files).out;
      EXPECT_EQ(run_ok(program, converted).out, expected) << form.name;
      EXPECT_EQ(run_ok(kMrmr, with({"rank", "-f", "text", "-c", criterion}, converted)).out,
                expected);
      EXPECT_EQ(run_ok(kMrmr, with({"rank", "-c", criterion, "--names", prefix + ".names"},
                                   converted))
                    .out,
                run_ok(kMrmr, with({"rank", "-c", criterion, "--names", names}, form.files)).out);
    }
  }
}

TEST(MrmrConvert, ABadInputWritesNothing) {
  TempDir dir;
  write_file(dir.path() / "bad.txt", "4 3\n0 0 1 1\n0 0 1\n");
  const ChildResult run = run_program(
      kMrmr, {"convert", (dir.path() / "bad.txt").string(), "-o", (dir.path() / "c").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"bad.txt"});
}

}  // namespace
