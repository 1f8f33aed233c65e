// The mrmr command run as a child process: its command line (statuses,
// usage lines, help and version), its rankings against select_mid and
// select_miq on the same files, --top, the two output formats, --out
// written whole or not at all, failed writes, and convert.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/tsv_columns.h"
#include "support/folder_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildResult;
using test_support::folder_entries;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

const std::string kMrmr = MRMR_PATH;
// The two select programs serve as the reference: the ranking tests run one of them on the same
// data and expect mrmr to print the same lines.
const std::string kSelectMid = SELECT_MID_PATH;
const std::string kSelectMiq = SELECT_MIQ_PATH;
const std::string kExamples = EXAMPLES_DIR;

// A final newline adds no empty line, so "a\nb\n" and "a\nb" both give two lines. A size check on
// the result therefore says nothing about whether the text ended with a newline.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An empty field between separators is kept, but one at the very end is lost, as getline finds
// nothing after the last separator: "a,,b" gives three fields and "a,b," two. The field counts
// below rely on a last column that is not empty.
std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator)) fields.push_back(field);
  return fields;
}

// Labels 0 0 1 1; features 0011, 0101, 0011 (see the programs' own tests):
// MID picks 1, 2, 3; MIQ picks 1, 3, 2.
const std::string kSmall = "4 3\n0 0 1 1\n0 0 1 1\n0 1 0 1\n0 0 1 1\n";

// ---- The command line ----

struct CommandCase {
  // The name becomes part of the test's own name, so it may hold only letters and digits and must
  // be unique in its table.
  std::string name;
  std::vector<std::string> args;  // "{dir}" stands for a folder holding d.txt
  // 0 for success, 1 for a run that failed on its files, 2 for a command line that was refused.
  // The test expects different things on standard error for each.
  int status;
  std::string out_start;  // what standard output starts with
  std::string err;        // a line standard error must hold, or empty for none
};

// GoogleTest prints a failed parameter through this operator; without it the report would show the
// raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const CommandCase& c) { return out << c.name; }

// Serves in two ways: as the start of the help text on standard output, and as a complete line on
// standard error after a bad command line. Both must hold for one and the same text.
const std::string kRankUsage = "Usage: mrmr rank [OPTION]... INPUT...";
const std::string kConvertUsage = "Usage: mrmr convert [OPTION]... INPUT... --out PREFIX";

// Each row is a whole run. An empty `err` is a claim too: standard error must then be empty. An
// empty `out_start` claims nothing by itself, but a status other than 0 demands empty output. In
// the option rows that expect status 1 the command line has been accepted, and the failure comes
// from a file that does not exist or does not match, which shows that the spelling of the option
// was taken.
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
       "mrmr: invalid --criterion value 'mrmr': expected one of mid, miq, mim, mifs, jmi, disr, "
       "jmim, njmim, cmim, cife, icap"},
      {"BadBeta", {"rank", "-c", "mifs", "--beta", "inf", "{dir}/d.txt"}, 2, "",
       "mrmr: invalid --beta value 'inf': expected a finite number"},
      {"BetaOfAnotherCriterion", {"rank", "-c", "jmi", "--beta", "2", "{dir}/d.txt"}, 2, "",
       "mrmr: --beta applies to the criterion mifs only"},
      {"BadFormat", {"rank", "--format", "csv", "{dir}/d.txt"}, 2, "", kRankUsage},
      {"BadFormatSaysWhatItTakes", {"rank", "--format", "xml", "{dir}/d.txt"}, 2, "",
       "mrmr: invalid --format value 'xml': expected tsv, text or json"},
      {"PlotWithoutFile", {"rank", "{dir}/d.txt", "--plot"}, 2, "",
       "mrmr: option '--plot' requires an argument"},
      {"PlotEmpty", {"rank", "--plot=", "{dir}/d.txt"}, 2, "",
       "mrmr: invalid --plot value '': expected a file name"},
      {"ConvertTakesNoPlot", {"convert", "--plot", "{dir}/p.svg", "{dir}/d.txt", "-o", "{dir}/c"},
       2, "", kConvertUsage},
      {"PlotInAMissingFolder", {"rank", "{dir}/d.txt", "--plot", "{dir}/no/p.svg"}, 1, "",
       "mrmr: {dir}/no/p.svg: cannot be opened for writing: No such file or directory"},
      {"BadInputFormat", {"rank", "-i", "xlsx", "{dir}/d.txt"}, 2, "", kRankUsage},
      {"BadEncoding", {"rank", "--bfile", "{dir}/d", "--encoding", "dosage"}, 2, "",
       "mrmr: invalid --encoding value 'dosage': expected dominant, recessive, het, genotype "
       "or additive"},
      {"BadMissing", {"rank", "--bfile", "{dir}/d", "--missing", "drop"}, 2, "", kRankUsage},
      // The other spellings are taken, and the fileset then looked for.
      {"MissingDropFeature", {"rank", "--bfile", "{dir}/d", "--missing", "drop-feature"}, 1, "",
       "mrmr: {dir}/d.fam: cannot be opened: No such file or directory"},
      {"MissingLevelAdditive",
       {"rank", "--bfile", "{dir}/d", "--missing", "level", "-e", "additive"}, 1, "",
       "mrmr: {dir}/d.fam: cannot be opened: No such file or directory"},
      {"BadSeparator", {"rank", "--sep", ",;", "{dir}/d.csv"}, 2, "", kRankUsage},
      {"BadBins", {"rank", "--bins", "1", "{dir}/d.csv"}, 2, "",
       "mrmr: invalid --bins value '1': expected a whole number from 2 to 256"},
      {"BadDiscretize", {"rank", "--discretize", "kmeans", "{dir}/d.csv"}, 2, "",
       "mrmr: invalid --discretize value 'kmeans': expected quantile, uniform or sigma"},
      {"BadSigma", {"rank", "--sigma", "-1", "{dir}/d.csv"}, 2, "",
       "mrmr: invalid --sigma value '-1': expected a number above 0"},
      {"BadMissingLabel", {"rank", "--missing-label", "zero", "{dir}/d.csv"}, 2, "",
       "mrmr: invalid --missing-label value 'zero': expected error or drop"},
      {"ColumnOptionForPlink", {"rank", "--bins", "3", "{dir}/d.bed"}, 2, "",
       "mrmr: --bins, --discretize, --sigma, --categorical, --measured, --binary-only and "
       "--missing-label apply to delimited text only"},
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
       "mrmr: {dir}/no/r.tsv: cannot be opened for writing: No such file or directory"},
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

// The search goes on behind the inserted path, so text that was put in is not looked at again and
// the loop ends whatever the folder is called. The 5 is the length of "{dir}".
std::string with_dir(std::string text, const std::string& dir) {
  for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at)) {
    text.replace(at, 5, dir);
    at += dir.size();
  }
  return text;
}

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

// Runs one row of the table in a folder of its own, so that files from one case cannot affect
// another.
TEST_P(CommandLine, GivesTheStatusAndTheMessage) {
  const CommandCase& c = GetParam();
  TempDir dir;
  const std::string folder = dir.path().string();
  write_file(dir.path() / "d.txt", kSmall);
  // The third label is the first thing wrong in this file. It also lacks its three feature rows,
  // but the expected message names the label, so reading must stop there.
  write_file(dir.path() / "bad.txt", "4 3\n0 0 x 1\n");
  // Two names against the three features of d.txt, for the case in which the counts differ.
  write_file(dir.path() / "two.names", "a\nb\n");
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(with_dir(arg, folder));
  const ChildResult run = run_program(kMrmr, args);
  EXPECT_EQ(run.status, c.status) << run.err;
  // Compares a prefix only, since the help text and the version continue beyond what the table
  // gives. Output shorter than the prefix compares unequal.
  EXPECT_EQ(run.out.substr(0, c.out_start.size()), c.out_start);
  if (c.status != 0) {
    EXPECT_EQ(run.out, "") << "a failed run prints no results";
  }
  if (c.err.empty()) {
    EXPECT_EQ(run.err, "");
  } else {
    // The expected message must be a complete line, at any position, because usage lines may stand
    // beside it. A message with extra words at its end would not match.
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
                           // GoogleTest builds the test's name from this string, such as
                           // Cases/CommandLine.GivesTheStatusAndTheMessage/TopZero, so a single
                           // row can be run with a filter.
                           return param_info.param.name;
                         });

// ---- Rankings ----

struct Form {
  std::string name;
  std::vector<std::string> files;
};

// The order counts: the test of large thread counts takes the two-file form by its index, 1.
std::vector<Form> example_forms() {
  return {{"one file", {kExamples + "/example.txt"}},
          {"two files", {kExamples + "/example_labels.txt", kExamples + "/example.bin"}}};
}

// Standard error without its last line when that is the note naming the
// label of delimited text.
std::string without_label_note(const std::string& err) {
  // Without a final newline the last line is incomplete and cannot be the note, so the text is
  // returned whole.
  if (err.empty() || err.back() != '\n') return err;
  // The search starts two characters before the end so as not to find the closing newline. In
  // "a\nb\n" it starts at index 2 and finds the newline at 1, so the last line begins at 2. For a
  // text of one character, size() - 2 would wrap round to a huge number, hence the check of the
  // size.
  const std::size_t newline = err.size() < 2 ? std::string::npos : err.rfind('\n', err.size() - 2);
  const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
  const std::string last = err.substr(begin);
  // With position 0, rfind can match only at the start, so this tests for the prefix. Both marks
  // are needed; any other last line is kept and makes the caller's check for empty text fail.
  if (last.rfind("mrmr: ", 0) == 0 && last.find(": label: column ") != std::string::npos) {
    return err.substr(0, begin);
  }
  return err;
}

// Uses EXPECT, not ASSERT, because GoogleTest's fatal checks need a function that returns void.
// After a failure the caller therefore goes on with whatever the run printed. Runs that are meant
// to write notes call run_program instead.
ChildResult run_ok(const std::string& program, const std::vector<std::string>& args) {
  ChildResult run = run_program(program, args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(without_label_note(run.err), "")
      << "no progress or notes when standard error is not a terminal, but the label's";
  return run;
}

// The first list is a copy, so calls can be nested and a shared list of files is left as it was.
// The order is kept: command and options first, then what `more` adds.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(MrmrRank, TextLinesAreThoseOfTheProgramsForEveryFormCriterionAndThreadCount) {
  for (const Form& form : example_forms()) {
    for (const auto& [criterion, program] :
         {std::pair{"mid", kSelectMid}, std::pair{"miq", kSelectMiq}}) {
      const std::string expected = run_ok(program, form.files).out;
      // One line for each of the example's 24 features. Without this check an empty reference
      // would match an empty ranking.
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

// Any thread count up to 65536 ranks as one thread does, also on a single
// CPU (taskset), where no more threads run than that CPU; beyond the most a
// run can have, a note says what runs.
TEST(MrmrRank, ThreadCountsBeyondTheCpusRankAsOneThreadWithANoteOverTheLimit) {
  const std::vector<std::string> files = example_forms()[1].files;
  // The reference is mrmr itself on one thread, in the default format, so this test is about the
  // thread count alone.
  const std::string expected = run_ok(kMrmr, with({"rank", "-t", "1"}, files)).out;
  const struct {
    std::string threads;
    std::string note;
  } cases[] = {
      {"4096", ""},
      {"4097", "mrmr: note: --threads=4097: ranking with at most 4096 threads, the most a run "
               "can have\n"},
      {"65536", "mrmr: note: --threads=65536: ranking with at most 4096 threads, the most a run "
                "can have\n"},
  };
  for (const auto& c : cases) {
    for (const bool one_cpu : {false, true}) {
      std::vector<std::string> args = with({"rank", "-t", c.threads}, files);
      // taskset takes the CPU list and then the program to run, so these go in front of mrmr's own
      // arguments. The child inherits an affinity mask with CPU 0 alone, the mask that
      // available_hardware_threads counts.
      if (one_cpu) args.insert(args.begin(), {"-c", "0", kMrmr});
      const ChildResult run = run_program(one_cpu ? "/usr/bin/taskset" : kMrmr, args);
      EXPECT_EQ(run.status, 0) << c.threads;
      EXPECT_EQ(run.out, expected) << c.threads << (one_cpu ? " on one CPU" : "");
      // The note depends on the number asked for and not on the CPUs, so it is the same in both
      // runs. The first case, at the limit itself, expects none.
      EXPECT_EQ(run.err, c.note) << c.threads;
    }
  }
}

TEST(MrmrRank, TheBundledExampleRanksAlikeAsDelimitedTextAndAsAPlinkFileset) {
  // Three ways to name an input: the delimited file, one file of the fileset, and the fileset's
  // prefix behind --bfile. The last takes two arguments, so each entry is a list.
  const std::vector<std::vector<std::string>> inputs = {
      {kExamples + "/example.csv"},
      {kExamples + "/example.bed"},
      {"--bfile", kExamples + "/example"},
  };
  for (const auto& [criterion, program] :
       {std::pair{"mid", kSelectMid}, std::pair{"miq", kSelectMiq}}) {
    // One reference per criterion, taken from the one-file form, serves all three inputs. They
    // must therefore hold the same features in the same order, or the numbers in the lines would
    // differ.
    const std::string expected = run_ok(program, {kExamples + "/example.txt"}).out;
    for (const auto& input : inputs) {
      EXPECT_EQ(run_ok(kMrmr, with({"rank", "-f", "text", "-c", criterion}, input)).out, expected)
          << input.back();
    }
  }
  // The names are the header's and the markers'.
  EXPECT_EQ(lines_of(run_ok(kMrmr, {"rank", "-k", "2", kExamples + "/example.csv"}).out)[2],
            "2\t9\tclass2\t0.338739\t0.457367");
  // Index 2 is the second pick, as index 0 is the header. A PLINK input adds five columns: here
  // chromosome 1, position 9000, the variant's ID and its alleles A and G. Number, score and
  // relevance equal those of the CSV file above.
  EXPECT_EQ(lines_of(run_ok(kMrmr, {"rank", "-k", "2", kExamples + "/example.bed"}).out)[2],
            "2\t9\trs9\t0.338739\t0.457367\t1\t9000\trs9\tA\tG");
}

TEST(MrmrRank, TopKIsTheFirstKLinesOfTheFullRanking) {
  const std::vector<std::string> input = {kExamples + "/example.txt"};
  for (const std::string criterion : {"mid", "miq"}) {
    for (const std::string format : {"text", "tsv"}) {
      const std::vector<std::string> full =
          lines_of(run_ok(kMrmr, with({"rank", "-c", criterion, "-f", format}, input)).out);
      // The tsv format has a header in front of its 24 picks, the text format has none; the offset
      // lets one loop compare both.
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
  // The last name ends in a carriage return, as a file with Windows line ends would have it, and
  // the expected tsv shows it gone. The space inside the second name stays.
  write_file(dir.path() / "d.names", "first\nsecond one\nthird\r\n");
  const std::string names = (dir.path() / "d.names").string();
  const std::string data = (dir.path() / "d.txt").string();
  // Feature 1 equals the labels: relevance 1. Next, feature 2 scores 0 - 0 and feature 3, a copy
  // of feature 1, scores 1 - 1; at this tie the lower number goes first. Feature 3 then shares 1
  // with feature 1 and 0 with feature 2, a mean of 0.5, and so scores 1 - 0.5.
  EXPECT_EQ(run_ok(kMrmr, {"rank", data, "--names", names}).out,
            "rank\tfeature\tname\tscore\trelevance\n"
            "1\t1\tfirst\t1\t1\n"
            "2\t2\tsecond one\t0\t0\n"
            "3\t3\tthird\t0.5\t1\n");
  // Under miq the second step has no tie: feature 3 scores 0.990099, which is 1 / 1.01 to six
  // digits, while feature 2 has relevance 0 and so scores 0. That turns round the order of the
  // last two picks seen under mid.
  EXPECT_EQ(run_ok(kMrmr, {"rank", "-c", "miq", data}).out,
            "rank\tfeature\tname\tscore\trelevance\n"
            "1\t1\t1\t1\t1\n"
            "2\t3\t3\t0.990099\t1\n"
            "3\t2\t2\t0\t0\n");
}

TEST(MrmrRank, TsvNameWithATabOrBackslashStaysOneField) {
  TempDir dir;
  // The first name holds a real tab, inside quotes because of it, and the second a backslash.
  // Printed raw, the tab would split the name into two fields of the tsv.
  write_file(dir.path() / "d.csv", "label,\"a\tb\",c\\d,e\n0,1,0,1\n1,0,1,1\n");
  const std::vector<std::string> tsv =
      lines_of(run_ok(kMrmr, {"rank", (dir.path() / "d.csv").string()}).out);
  ASSERT_EQ(tsv.size(), 4u);
  std::vector<std::string> names;
  for (std::size_t i = 1; i < tsv.size(); ++i) {
    const std::vector<std::string> fields = split(tsv[i], '\t');
    ASSERT_EQ(fields.size(), 5u) << tsv[i];
    names.push_back(fields[2]);
  }
  // Sorted because the order of the picks is not what is tested here. In the expected names the
  // tab has become a backslash and a t, and the single backslash is doubled, which keeps the two
  // cases apart.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a\\tb", "c\\\\d", "e"}));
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
    // A line of the select programs is the feature's number, a space and the score; in the tsv
    // these are the fields 1 and 3. Comparing them as text also holds mrmr to the same rounding.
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
  // A target that exists already shows that the new ranking replaces the old text and is not added
  // to it.
  write_file(out, "an older ranking\n");
  const ChildResult run =
      run_ok(kMrmr, {"rank", kExamples + "/example.txt", "-o", out.string()});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(read_file(out), run_ok(kMrmr, {"rank", kExamples + "/example.txt"}).out);
  // The listing must hold the target alone, so a temporary file left in the same folder would fail
  // the test.
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"ranking.tsv"});
  // Looks at the owner's read bit alone, since the bits for group and others can vary with the
  // umask of the test run.
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::owner_read, fs::perms::owner_read);
}

TEST(MrmrRank, AFailedRunLeavesTheTargetAsItWasAndNothingBeside) {
  TempDir dir;
  const fs::path out = dir.path() / "ranking.tsv";
  write_file(out, "an older ranking\n");
  // The labels and the first feature are valid and the second feature holds a 2, so the run fails
  // after part of the dataset has been read, when an output opened too early would already have
  // been emptied.
  write_file(dir.path() / "bad.txt", "4 3\n0 0 1 1\n0 0 1 1\n0 2 0 1\n0 0 1 1\n");
  const ChildResult run =
      run_program(kMrmr, {"rank", (dir.path() / "bad.txt").string(), "--out", out.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read_file(out), "an older ranking\n");
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"bad.txt", "ranking.tsv"}));
}

TEST(MrmrRank, PlotIsWrittenWithTheRankingAndNeverOnAFailureOrOverAnInput) {
  TempDir dir;
  const fs::path plot = dir.path() / "ranking.svg";
  const std::string input = (dir.path() / "d.txt").string();
  write_file(input, kSmall);
  write_file(dir.path() / "bad.txt", "4 3\n0 0 1 1\n0 0 1 1\n0 2 0 1\n0 0 1 1\n");
  write_file(plot, "an older picture\n");
  const ChildResult failed =
      run_program(kMrmr, {"rank", (dir.path() / "bad.txt").string(), "--plot", plot.string()});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(read_file(plot), "an older picture\n");
  // Here the input is the plot's target. The clash counts as a bad command line, hence status 2
  // and not 1, and the input must still hold its text afterwards.
  const ChildResult over = run_program(kMrmr, {"rank", input, "--plot", input});
  EXPECT_EQ(over.status, 2);
  EXPECT_EQ(over.err, "mrmr: " + input + ": is an input file too; the results would replace it\n");
  EXPECT_EQ(read_file(input), kSmall);
  EXPECT_EQ(folder_entries(dir.path()),
            (std::vector<std::string>{"bad.txt", "d.txt", "ranking.svg"}));

  // The ranking and the picture would replace each other.
  const std::string folder = dir.path().string();
  write_file(dir.path() / "old.tsv", "an older ranking\n");
  // A hard link gives one file two names that have nothing in common as text, so only a comparison
  // of the files themselves can find this clash.
  fs::create_hard_link(dir.path() / "old.tsv", dir.path() / "link.tsv");
  // Three ways to name one file twice: the same text, another spelling of the path, and a hard
  // link. new.tsv does not exist, so the first two must be found without a file to look at; the
  // third needs the files on disk.
  for (const auto& [named_out, named_plot] :
       {std::pair{folder + "/new.tsv", folder + "/new.tsv"},
        std::pair{folder + "/new.tsv", folder + "/./new.tsv"},
        std::pair{folder + "/old.tsv", folder + "/link.tsv"}}) {
    const ChildResult clash =
        run_program(kMrmr, {"rank", input, "--out", named_out, "--plot", named_plot});
    EXPECT_EQ(clash.status, 2) << named_plot;
    EXPECT_EQ(clash.err, "mrmr: --plot and --out name the same file\n");
  }
  // Checked after all three runs, so none of them may have written through either name. Both files
  // are then removed, since the listing at the end of the test expects just three entries.
  EXPECT_EQ(read_file(dir.path() / "old.tsv"), "an older ranking\n");
  fs::remove(dir.path() / "old.tsv");
  fs::remove(dir.path() / "link.tsv");

  const ChildResult run = run_ok(kMrmr, {"rank", "-q", "--plot", plot.string(), input});
  // A plot is an extra: the ranking still goes to standard output, the same as in a run without
  // --plot.
  EXPECT_EQ(run.out, run_ok(kMrmr, {"rank", input}).out);
  const std::string svg = read_file(plot);
  EXPECT_TRUE(svg.starts_with("<?xml")) << svg;
  // The picture's title holds the input's path as given and the criterion, here MID, as no -c was
  // passed.
  EXPECT_NE(svg.find(input + " (MID)</text>"), std::string::npos) << svg;
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  EXPECT_EQ(folder_entries(dir.path()),
            (std::vector<std::string>{"bad.txt", "d.txt", "ranking.svg"}));
}

TEST(MrmrRank, JsonIsTheSameOnStandardOutputAndInTheOutFile) {
  TempDir dir;
  const std::string input = (dir.path() / "d.txt").string();
  write_file(input, kSmall);
  const fs::path out = dir.path() / "r.json";
  const std::string printed = run_ok(kMrmr, {"rank", "-f", "json", "-k", "1", input}).out;
  // Compared as one text, so the order of the keys and the line breaks are held as well: the picks
  // begin on a new line. The classes are listed with their counts, two samples each, and only one
  // pick appears because of -k 1. Score and relevance stand there both as numbers and as text.
  EXPECT_EQ(printed, "{\"input\":[\"" + input +
                         "\"],\"criterion\":\"mid\",\"label\":null,\"classes\":[{\"value\":0,"
                         "\"count\":2},{\"value\":1,\"count\":2}],\"picks\":[\n"
                         "{\"rank\":1,\"feature\":1,\"name\":\"1\",\"score\":1,\"score_text\":"
                         "\"1\",\"relevance\":1,\"relevance_text\":\"1\"}\n]}\n");
  EXPECT_EQ(run_ok(kMrmr, {"rank", "-f", "json", "-k", "1", input, "-o", out.string()}).out, "");
  // The same bytes as on standard output, to the final newline; with -o the run prints nothing.
  EXPECT_EQ(read_file(out), printed);
}

TEST(MrmrRank, AFailedWriteToStandardOutputIsStatusOne) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"rank", kExamples + "/example.txt"},
        std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"}}) {
    // A shell redirects the child's output to the full device.
    std::string command = "exec \"" + kMrmr + "\"";
    // Each argument is put in double quotes, which keeps a path with spaces in one piece. A quote,
    // a dollar sign or a backtick in a path would still be read by the shell.
    for (const std::string& arg : args) command += " \"" + arg + "\"";
    command += " >/dev/full";
    // /dev/full can be opened, but a write to it fails with "no space left". Output this short can
    // sit in a buffer until the program ends, so a program that does not check its last flush
    // would return 0 here.
    const ChildResult run = run_program("/bin/sh", {"-c", command});
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_EQ(run.err, "mrmr: standard output: cannot be written: No space left on device\n");
  }
}

// ---- convert ----

TEST(MrmrConvert, WritesTheTwoFileFormAndNamesThatRankTheSameWithAllThreePrograms) {
  TempDir dir;
  const std::string prefix = (dir.path() / "converted").string();
  // The lambda is called on the spot and builds 24 names, one for each feature; a different number
  // would be refused, as the command line cases show.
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
    // The second form converts to the same prefix and so replaces the files of the first. The
    // folder holds the same four files in both rounds, with nothing temporary among them.
    EXPECT_EQ(folder_entries(dir.path()),
              (std::vector<std::string>{"converted.bin", "converted.names", "converted.txt",
                                        "example.names"}));
    EXPECT_EQ(read_file(prefix + ".names"), read_file(names));
    const std::vector<std::string> converted = {prefix + ".txt", prefix + ".bin"};
    for (const auto& [criterion, program] :
         {std::pair{"mid", kSelectMid}, std::pair{"miq", kSelectMiq}}) {
      const std::string expected = run_ok(program, form.files).out;
      // The converted files must satisfy the select program too and not only mrmr, which would
      // hide a mistake made alike in its writing and its reading.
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
  // The header promises three features of four samples, but the data ends after three values of
  // the first. No converted file may exist afterwards, not even one for the labels, which were
  // complete.
  write_file(dir.path() / "bad.txt", "4 3\n0 0 1 1\n0 0 1\n");
  const ChildResult run = run_program(
      kMrmr, {"convert", (dir.path() / "bad.txt").string(), "-o", (dir.path() / "c").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"bad.txt"});
}

// ---- Delimited text and PLINK filesets against the programs ----

// A dataset as the programs read it: one label per sample and the 0/1 rows
// of the features.
struct Plain {
  std::vector<int> labels;
  std::vector<std::vector<int>> features;

  // Each value is followed by a space, so a line ends in a space before its newline. The test of
  // stream inputs relies on that when it looks for the last " 1 " in the text.
  std::string one_file_form() const {
    std::string text = std::to_string(labels.size()) + " " + std::to_string(features.size()) + "\n";
    for (int label : labels) text += std::to_string(label) + " ";
    text += "\n";
    for (const auto& row : features) {
      for (int value : row) text += std::to_string(value) + " ";
      text += "\n";
    }
    return text;
  }
};

// The programs' lines for the dataset, by criterion.
std::string program_lines(const Plain& plain, const std::string& criterion, const fs::path& dir) {
  // Every call writes plain.txt anew in the given folder. A test that lists the folder after such
  // a call has to count this file.
  const fs::path path = dir / "plain.txt";
  write_file(path, plain.one_file_form());
  // Anything other than "mid" runs the miq program, so a misspelt criterion would not be noticed
  // here.
  return run_ok(criterion == "mid" ? kSelectMid : kSelectMiq, {path.string()}).out;
}

// 12 samples, 5 features with some structure, 3 classes.
const Plain kTable = {
    {2, 0, 1, 1, 2, 0, 0, 1, 2, 2, 1, 0},
    {{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0},
     {0, 1, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1},
     {1, 0, 1, 1, 1, 0, 0, 1, 1, 0, 1, 0},
     {0, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 0},
     {1, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1}}};

// The table as delimited text: the label in column `label_column` (from 0),
// features named f1 .. f5, values as 0/1 or as false/true.
std::string delimited(const Plain& plain, char separator, std::size_t label_column,
                      bool words = false) {
  std::vector<std::string> header;
  for (std::size_t f = 0; f < plain.features.size(); ++f) {
    header.push_back(std::string("f").append(std::to_string(f + 1)));
  }
  // The label goes in after the features, so 0 puts it first and 5, for the five features of
  // kTable, puts it last. A larger number would point past the end of the vector.
  header.insert(header.begin() + static_cast<long>(label_column), "class");
  std::string text;
  // Puts separators between the fields only and adds no quotes, so a field must not hold the
  // separator itself.
  auto add_row = [&](const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) text += separator;
      text += fields[i];
    }
    text += "\n";
  };
  add_row(header);
  // The table is turned here: Plain has one row per feature, delimited text has one line per
  // sample, so sample s takes entry s of each feature.
  for (std::size_t s = 0; s < plain.labels.size(); ++s) {
    std::vector<std::string> row;
    for (const auto& feature : plain.features) {
      row.push_back(words ? (feature[s] ? "true" : "false") : std::to_string(feature[s]));
    }
    row.insert(row.begin() + static_cast<long>(label_column), std::to_string(plain.labels[s]));
    add_row(row);
  }
  return text;
}

TEST(MrmrRank, DelimitedTextRanksAsTheProgramsRankTheSameData) {
  TempDir dir;
  write_file(dir.path() / "first.csv", delimited(kTable, ',', 0));
  write_file(dir.path() / "middle.tsv", delimited(kTable, '\t', 2, true));
  write_file(dir.path() / "semi.txt", delimited(kTable, ';', 5));
  const std::string first = (dir.path() / "first.csv").string();
  const std::string middle = (dir.path() / "middle.tsv").string();
  const std::string semi = (dir.path() / "semi.txt").string();
  // The option -l counts columns from 1, so 3 is the column that delimited() was given as 2. The
  // semicolon file is named .txt, which is also the name of the one-file form, so it comes with -i
  // csv.
  const std::vector<std::vector<std::string>> inputs = {
      {first},
      {middle, "--label", "class"},
      {middle, "-l", "3", "--sep", "tab"},
      {"-i", "csv", semi, "--label=class", "-s", ";"},
  };
  for (const std::string criterion : {"mid", "miq"}) {
    const std::string expected = program_lines(kTable, criterion, dir.path());
    for (const auto& input : inputs) {
      EXPECT_EQ(run_ok(kMrmr, with({"rank", "-f", "text", "-c", criterion}, input)).out, expected)
          << input[0];
    }
    // --top K on delimited text: the first K lines.
    const std::vector<std::string> full = lines_of(expected);
    EXPECT_EQ(lines_of(run_ok(kMrmr, {"rank", "-f", "text", "-c", criterion, "-k", "2", first}).out),
              std::vector<std::string>(full.begin(), full.begin() + 2));
  }
  // The tsv names are the header's.
  const std::vector<std::string> tsv = lines_of(run_ok(kMrmr, {"rank", first}).out);
  ASSERT_EQ(tsv.size(), 6u);
  for (std::size_t i = 1; i < tsv.size(); ++i) {
    const std::vector<std::string> fields = split(tsv[i], '\t');
    // Features are numbered without the label column: f1 is the second column of first.csv but
    // feature 1.
    EXPECT_EQ(fields[2], "f" + fields[1]);
  }
}

TEST(MrmrRank, FeaturesKeepsTheNamedColumnsInTheOrderGiven) {
  TempDir dir;
  write_file(dir.path() / "d.csv", delimited(kTable, ',', 0));
  // f4 and f1 are entries 3 and 0 of the table. The chosen columns are numbered in the order they
  // were asked for, so in the ranking feature 1 is f4 and feature 2 is f1.
  const Plain chosen = {kTable.labels, {kTable.features[3], kTable.features[0]}};
  EXPECT_EQ(run_ok(kMrmr, {"rank", "-f", "text", "--features", "f4,f1",
                           (dir.path() / "d.csv").string()})
                .out,
            program_lines(chosen, "mid", dir.path()));
  // Giving the option twice adds to the list, with the same result as one list with a comma; the
  // second must not replace the first.
  EXPECT_EQ(run_ok(kMrmr, {"rank", "-f", "text", "--features", "f4", "--features=f1",
                           (dir.path() / "d.csv").string()})
                .out,
            program_lines(chosen, "mid", dir.path()));
}

// What the columns of delimited text became, on standard error: the kinds
// with the binning, missing values, samples left out, row names and the
// label with its classes; a continuous label is refused, and convert refuses
// what its form cannot hold.
struct ColumnNotesCase {
  std::string name;
  std::string text;
  std::vector<std::string> options;
  int status;
  std::string err;  // {f} for the file
};

TEST(MrmrRank, NotesSayWhatTheColumnsBecame) {
  // The label y is 0, 1, 0, 1, 0, hence 3 and 2 samples. Column b counts as binary although its
  // last value is written "true", c holds words, and m1 and m2 hold numbers with fractions and are
  // measured.
  const std::string mixed = "y,b,c,m1,m2\n0,1,red,0.5,1.5\n1,0,blue,1.5,2.5\n0,1,red,2.5,0.5\n"
                            "1,0,red,3.5,1.0\n0,true,blue,4.5,2.0\n";
  // The label stands last here and is found without an option. Its values are 1, 0, 1 and the note
  // says "1 and 2 samples", so the classes are listed by value and not as they first occur.
  const std::string label_last = "a,b,target\n1,0,1\n0,1,0\n1,1,1\n";
  // clang-format off
  const std::vector<ColumnNotesCase> cases = {
      {"Quantile", mixed, {}, 0,
       "mrmr: {f}: 4 features: 1 binary, 1 categorical, 2 measured (cut into 5 equal-frequency bins)\n"
       "mrmr: {f}: label: column 1 (y): 2 classes, 3 and 2 samples\n"},
      {"Uniform", mixed, {"--discretize", "uniform", "--bins", "3"}, 0,
       "mrmr: {f}: 4 features: 1 binary, 1 categorical, 2 measured (cut into 3 equal-width bins)\n"
       "mrmr: {f}: label: column 1 (y): 2 classes, 3 and 2 samples\n"},
      {"Sigma", mixed, {"--discretize=sigma", "--sigma", "0.5", "--categorical", "m2"}, 0,
       "mrmr: {f}: 4 features: 1 binary, 2 categorical, 1 measured (cut into 3 levels at 0.5 "
       "standard deviations from the mean)\n"
       "mrmr: {f}: label: column 1 (y): 2 classes, 3 and 2 samples\n"},
      {"LabelLastByItsName", label_last, {}, 0,
       "mrmr: {f}: label: column 3 (target): 2 classes, 1 and 2 samples\n"},
      {"ContinuousLabel", "a,y\n1,0.25\n0,1.5\n", {}, 1,
       "mrmr: {f}: column 2 (y): label '0.25' is not a whole number: the label column looks "
       "continuous, and a ranking needs class labels\n"},
      {"ManyClasses", "y,a\n1,0\n2,1\n3,0\n4,1\n5,0\n5,1\n", {}, 0,
       "mrmr: {f}: label: column 1 (y): 5 classes, 1 to 2 samples each\n"},
      {"RowNames", ",a,y\n1,0,1\n2,1,0\n", {}, 0,
       "mrmr: {f}: column 1 has no name and its values are all distinct: skipped as row names\n"
       "mrmr: {f}: 1 feature: 1 binary\n"
       "mrmr: {f}: label: column 3 (y): 2 classes, 1 and 1 samples\n"},
      {"MissingAsZero", "y,a,b\n0,NA,1\n1,1,\n0,0,0\n", {"-m", "zero"}, 0,
       "mrmr: {f}: 2 missing values counted as 0\n"
       "mrmr: {f}: label: column 1 (y): 2 classes, 2 and 1 samples\n"},
      {"MissingAsALevel", "y,a,b\n0,NA,1\n1,1,0\n0,0,0\n", {"--missing", "level"}, 0,
       "mrmr: {f}: 1 missing value made a level of its own\n"
       "mrmr: {f}: label: column 1 (y): 2 classes, 2 and 1 samples\n"},
      {"MissingDropsItsFeature", "y,a,b\n0,NA,1\n1,1,0\n0,?,0\n", {"--missing=drop-feature"}, 0,
       "mrmr: {f}: 1 feature: 1 binary\n"
       "mrmr: {f}: 1 feature with missing values left out (2 missing values)\n"
       "mrmr: {f}: label: column 1 (y): 2 classes, 2 and 1 samples\n"},
      {"MissingLabelDropped", "y,a\n0,1\nNA,0\n1,1\n", {"--missing-label", "drop"}, 0,
       "mrmr: {f}: 1 sample without a label left out\n"
       "mrmr: {f}: label: column 1 (y): 2 classes, 1 and 1 samples\n"},
      {"MissingValue", "y,a\n0,1\n1,NA\n", {}, 1,
       "mrmr: {f}: line 3: column 2 (a): the value 'NA' is missing\n"},
  };
  // clang-format on
  for (const ColumnNotesCase& c : cases) {
    // All cases run inside one test, so the trace puts the name of the case into each failure
    // message.
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = (dir.path() / "d.csv").string();
    write_file(file, c.text);
    // The options go between the command and the file, which is the last argument as in the usage
    // line.
    std::vector<std::string> args = {"rank"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(file);
    const ChildResult run = run_program(kMrmr, args);
    EXPECT_EQ(run.status, c.status) << run.err;
    std::string err = c.err;
    // The search resumes at the start of the inserted path, not behind it, and ends because a path
    // of the temporary folder holds no "{f}". The 3 is the length of "{f}".
    for (std::size_t at = 0; (at = err.find("{f}", at)) != std::string::npos;) {
      err.replace(at, 3, file);
    }
    // The whole of standard error is compared, so a missing note, an extra one or a changed order
    // fails the case.
    EXPECT_EQ(run.err, err);
  }
}

TEST(MrmrConvert, WritesTheLevelsFileBesideFeaturesOfMoreLevels) {
  TempDir dir;
  const std::string file = (dir.path() / "d.csv").string();
  // Column a is plainly binary, m has three different numbers and c two words, so --bins alone
  // decides whether any feature has more than two levels.
  write_file(file, "y,a,m,c\n0,1,0.5,red\n1,0,1.5,blue\n0,1,2.5,red\n");
  // Features of three levels: the form of several levels, the names, and
  // what each feature that is not plainly binary became; no two-file form.
  const ChildResult leveled = run_program(
      kMrmr, {"convert", "-q", "--bins", "3", file, "-o", (dir.path() / "c").string()});
  ASSERT_EQ(leveled.status, 0) << leveled.err;
  EXPECT_TRUE(fs::exists(dir.path() / "c.lvl"));
  EXPECT_FALSE(fs::exists(dir.path() / "c.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "c.bin"));
  // The names file lists all three features, while the levels file below leaves out a, whose
  // values were 0 and 1 to begin with.
  EXPECT_EQ(read_file(dir.path() / "c.names"), "a\nm\nc\n");
  // A measured feature lists one value fewer than it has levels: 1.5 and 2.5 part the three
  // samples 0.5, 1.5 and 2.5 into three levels. A categorical one lists the words themselves, blue
  // before red although red comes first in the file.
  EXPECT_EQ(read_file(dir.path() / "c.levels"),
            "feature\tname\tkind\tlevels\tvalues\n"
            "2\tm\tmeasured\t3\t1.5\t2.5\n"
            "3\tc\tcategorical\t2\tblue\tred\n");
  // Two levels each: the two-file form, and the levels file beside it.
  const ChildResult binary = run_program(
      kMrmr, {"convert", "-q", "--bins", "2", file, "-o", (dir.path() / "b").string()});
  ASSERT_EQ(binary.status, 0) << binary.err;
  EXPECT_TRUE(fs::exists(dir.path() / "b.txt"));
  EXPECT_TRUE(fs::exists(dir.path() / "b.bin"));
  EXPECT_FALSE(fs::exists(dir.path() / "b.lvl"));
  // With two bins m has the single bound 2.5, which sets the sample 2.5 apart from 0.5 and 1.5.
  // The row for c is the same as with three bins.
  EXPECT_EQ(read_file(dir.path() / "b.levels"),
            "feature\tname\tkind\tlevels\tvalues\n"
            "2\tm\tmeasured\t2\t2.5\n"
            "3\tc\tcategorical\t2\tblue\tred\n");
}

TEST(MrmrRank, ABadDelimitedFileIsOneMessageAndStatusOne) {
  TempDir dir;
  std::string text = delimited(kTable, ',', 0);
  // The match begins at the newline before the first line with label 1; three characters on, past
  // the newline, the label and the comma, stands the value of f1 for that sample.
  text.replace(text.find("\n1,") + 3, 1, "7");  // a feature value 7
  write_file(dir.path() / "d.csv", text);
  const ChildResult bad_value =
      run_program(kMrmr, {"rank", "--binary-only", (dir.path() / "d.csv").string()});
  EXPECT_EQ(bad_value.status, 1);
  EXPECT_EQ(bad_value.out, "");
  ASSERT_EQ(lines_of(bad_value.err).size(), 1u) << bad_value.err;
  // Only the start of the message is held here: the program's name and the file. What follows may
  // be worded in any way as long as it stays on one line.
  EXPECT_EQ(bad_value.err.rfind("mrmr: " + (dir.path() / "d.csv").string() + ":", 0), 0u)
      << bad_value.err;
  const ChildResult no_label =
      run_program(kMrmr, {"rank", "--label", "outcome", (dir.path() / "d.csv").string()});
  EXPECT_EQ(no_label.status, 1);
  EXPECT_EQ(lines_of(no_label.err).size(), 1u) << no_label.err;
}

// A PLINK 1 fileset written byte by byte: genotype codes per marker and
// sample (0 homozygous first allele, 1 missing, 2 heterozygous, 3
// homozygous second allele), phenotypes in the .fam file.
struct Fileset {
  std::vector<std::string> markers;
  std::vector<std::vector<int>> genotypes;  // by marker, then sample
  std::vector<std::string> phenotypes;      // by sample, as written

  // Writes the three files of the fileset with matching counts and orders: a line of .fam for each
  // sample, a line of .bim and a block of .bed for each marker.
  void write(const fs::path& prefix) const {
    std::string fam;
    for (std::size_t s = 0; s < phenotypes.size(); ++s) {
      // The six columns are family, individual, father, mother, sex and phenotype; the zeros stand
      // for unknown parents. The phenotype is written as given, so "-9" reaches the file as it is.
      fam += "fam" + std::to_string(s) + " ind" + std::to_string(s) + " 0 0 1 " + phenotypes[s] + "\n";
    }
    // The ending is added to the prefix as text, so a prefix that itself holds a dot is not cut
    // short.
    write_file(prefix.string() + ".fam", fam);
    std::string bim;
    // The columns are chromosome, ID, genetic distance, position and the two alleles. All markers
    // share one position, so only the ID tells them apart.
    for (const std::string& marker : markers) bim += "1\t" + marker + "\t0\t100\tA\tG\n";
    write_file(prefix.string() + ".bim", bim);
    // The two bytes that mark a PLINK 1 .bed file, then a 1 for the layout that stores marker
    // after marker, which the loop below follows.
    std::string bed = "\x6c\x1b\x01";
    const std::size_t n = phenotypes.size();
    for (const auto& row : genotypes) {
      // Four samples fit into a byte and each marker starts a new one, so the size is rounded up:
      // ten samples take (10 + 3) / 4 = 3 bytes, and the unused bits of the last stay 0.
      std::string block((n + 3) / 4, '\0');
      for (std::size_t s = 0; s < n; ++s) {
        // Sample s takes two bits of byte s / 4, the first sample the lowest two. The codes 0, 2,
        // 3, 0 that begin rs1 give 0 + (2 << 2) + (3 << 4) + 0 = 56. The byte must start at zero,
        // as the codes are merged in with a bitwise or.
        block[s / 4] = static_cast<char>(block[s / 4] | row[s] << (2 * (s % 4)));
      }
      bed += block;
    }
    write_file(prefix.string() + ".bed", bed);
  }
};

// The dataset the programs would be given for the fileset: the samples with
// a phenotype, each marker turned into features by the encoding; a missing
// genotype counts as 0 in every feature of its marker, and markers in
// `dropped` are left out.
Plain encoded(const Fileset& fileset, const std::string& encoding,
              const std::vector<std::size_t>& dropped = {}) {
  Plain plain;
  std::vector<std::size_t> kept;
  for (std::size_t s = 0; s < fileset.phenotypes.size(); ++s) {
    const std::string& p = fileset.phenotypes[s];
    // Both spellings mean that the sample has no phenotype, and such a sample gets neither a label
    // nor values. kFileset has one, so nine of its ten samples remain.
    if (p == "0" || p == "-9") continue;
    kept.push_back(s);
    plain.labels.push_back(std::stoi(p));
  }
  for (std::size_t m = 0; m < fileset.markers.size(); ++m) {
    // The entries of `dropped` are positions counted from 0: {1} leaves out rs2.
    if (std::find(dropped.begin(), dropped.end(), m) != dropped.end()) continue;
    std::vector<int> dominant, recessive, het;
    for (std::size_t s : kept) {
      const int g = fileset.genotypes[m][s];
      // True for the codes with at least one first allele: 0 has two and 2 has one. Code 1, a
      // missing call, matches none of the three tests and so gives 0 in all of them.
      dominant.push_back(g == 0 || g == 2);
      recessive.push_back(g == 0);
      het.push_back(g == 2);
    }
    if (encoding == "dominant") plain.features.push_back(dominant);
    if (encoding == "recessive") plain.features.push_back(recessive);
    if (encoding == "het") plain.features.push_back(het);
    if (encoding == "genotype") {
      // The order matters for the names checked later: marker m, counted from 0, gives feature 2m
      // + 1 for the heterozygous calls and 2m + 2 for the homozygous ones.
      plain.features.push_back(het);
      plain.features.push_back(recessive);
    }
  }
  return plain;
}

// Ten samples, one without a phenotype (-9) and one with a missing call in
// marker rs2 (sample 6), four markers.
const Fileset kFileset = {
    {"rs1", "rs2", "rs3", "rs4"},
    {{0, 2, 3, 0, 2, 3, 0, 0, 2, 3},
     {3, 3, 0, 1, 2, 2, 1, 0, 3, 0},
     {2, 2, 2, 3, 0, 0, 3, 2, 0, 3},
     {0, 0, 3, 3, 0, 2, 3, 3, 0, 2}},
    {"2", "2", "1", "-9", "2", "1", "1", "2", "2", "1"}};

TEST(MrmrRank, PlinkFilesetRanksAsTheProgramsRankItsEncoding) {
  TempDir dir;
  const fs::path prefix = dir.path() / "study";
  kFileset.write(prefix);
  // This note comes first on standard error in both runs below, whatever is done about the missing
  // genotype.
  const std::string left_out = "mrmr: " + prefix.string() + ": 1 sample without a phenotype left out\n";
  for (const std::string encoding : {"dominant", "recessive", "het", "genotype"}) {
    for (const std::string criterion : {"mid", "miq"}) {
      const std::vector<std::string> options = {"-f", "text", "-c", criterion, "-e", encoding};
      // The missing call counted as zero, and its marker dropped.
      const ChildResult zero = run_program(
          kMrmr, with({"rank", "--bfile", prefix.string(), "--missing", "zero"}, options));
      EXPECT_EQ(zero.status, 0) << zero.err;
      EXPECT_EQ(zero.out, program_lines(encoded(kFileset, encoding), criterion, dir.path()))
          << encoding << ", " << criterion;
      // rs2 holds the missing code twice, at the positions 3 and 6. Sample 3 has no phenotype and
      // is left out before anything is counted, so the note speaks of one missing genotype.
      EXPECT_EQ(zero.err, left_out + "mrmr: " + prefix.string() + ": 1 missing genotype counted as 0\n");

      const ChildResult drop = run_program(
          kMrmr, with({"rank", prefix.string() + ".bed", "-m", "drop-marker"}, options));
      EXPECT_EQ(drop.status, 0) << drop.err;
      // The expected ranking is built without rs2, so the markers behind it move up: rs3 is
      // feature 2 under the encodings that give one feature per marker.
      EXPECT_EQ(drop.out, program_lines(encoded(kFileset, encoding, {1}), criterion, dir.path()))
          << encoding << ", " << criterion;
      EXPECT_EQ(drop.err, left_out + "mrmr: " + prefix.string() +
                              ": 1 marker with missing genotypes left out (1 missing genotype)\n");
    }
  }
  // The names: the markers', and two per marker for the genotype encoding.
  const std::vector<std::string> tsv = lines_of(
      run_program(kMrmr, {"rank", "-b", prefix.string(), "-m", "zero", "-e", "genotype", "-q"}).out);
  // The header and two features for each of the four markers.
  ASSERT_EQ(tsv.size(), 9u);
  std::vector<std::string> names;
  for (std::size_t i = 1; i < tsv.size(); ++i) {
    const std::vector<std::string> fields = split(tsv[i], '\t');
    const int feature = std::stoi(fields[1]);
    // The whole-number division pairs the features: 1 and 2 belong to rs1, 3 and 4 to rs2. Odd
    // numbers are the heterozygous feature and even ones the homozygous.
    EXPECT_EQ(fields[2], "rs" + std::to_string((feature + 1) / 2) + (feature % 2 ? ":het" : ":hom"));
  }
}

TEST(MrmrRank, AMissingGenotypeIsAnErrorByDefault) {
  TempDir dir;
  const fs::path prefix = dir.path() / "study";
  kFileset.write(prefix);
  const ChildResult run = run_program(kMrmr, {"rank", "--bfile", prefix.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // Just one line, so the note about the sample without a phenotype must not stand beside the
  // error.
  ASSERT_EQ(lines_of(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find("rs2"), std::string::npos) << "names the marker: " << run.err;
}

TEST(MrmrConvert, DelimitedTextAndPlinkConvertToFilesThatRankTheSame) {
  TempDir dir;
  write_file(dir.path() / "d.csv", delimited(kTable, ',', 0));
  kFileset.write(dir.path() / "study");
  const std::string out = (dir.path() / "out").string();
  // Each entry pairs the arguments that name an input with the same data as the select programs
  // would be given it.
  const std::vector<std::pair<std::vector<std::string>, Plain>> conversions = {
      {{(dir.path() / "d.csv").string()}, kTable},
      {{"--bfile", (dir.path() / "study").string(), "--missing=zero", "-e", "het"},
       encoded(kFileset, "het")},
  };
  for (const auto& [input, plain] : conversions) {
    // The fileset leads to notes about its left-out sample and its missing genotype, so run_ok,
    // which wants standard error empty, would not do here.
    const ChildResult converted = run_program(kMrmr, with({"convert", "-o", out}, input));
    ASSERT_EQ(converted.status, 0) << converted.err;
    for (const std::string criterion : {"mid", "miq"}) {
      const std::string expected = program_lines(plain, criterion, dir.path());
      EXPECT_EQ(run_ok(criterion == "mid" ? kSelectMid : kSelectMiq, {out + ".txt", out + ".bin"}).out,
                expected) << input[0];
      // By name, the same as from the original (whose variants' columns
      // follow).
      EXPECT_EQ(run_ok(kMrmr, {"rank", "-q", "-c", criterion, out + ".txt", out + ".bin", "--names",
                               out + ".names"})
                    .out,
                test_support::tsv_columns(
                    run_program(kMrmr, with({"rank", "-q", "-c", criterion}, input)).out, 5));
    }
  }
}

// ---- Names of inputs and files that are no text ----

// A run of mrmr under an address-space limit of 3 GiB where that can be set
// (a sanitizer reserves far more), so that a reader that does not bound its
// lines ends in the allocation message rather than taking the machine.
ChildResult run_bounded(const std::vector<std::string>& args) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return run_program(kMrmr, args);
#else
  // ulimit -v counts in KiB, and 3145728 KiB are 3 GiB. The argument after the script becomes $0,
  // here the program, and "$@" passes the rest on unchanged, so no path needs quoting. With exec
  // the program replaces the shell, and its status is the one returned.
  std::vector<std::string> shell = {"-c", "ulimit -v 3145728 && exec \"$0\" \"$@\"", kMrmr};
  shell.insert(shell.end(), args.begin(), args.end());
  return run_program("/bin/sh", shell);
#endif
}

struct InputCase {
  std::string name;
  std::vector<std::string> args;  // "{dir}" stands for the folder of the files below
  int status;
  std::string err;  // the one line of standard error; for status 0, the same
                    // standard output as `rank -q -m zero --bfile {dir}/study`
};

std::ostream& operator<<(std::ostream& out, const InputCase& c) { return out << c.name; }

// The messages name two bounds: 1 GiB for a line of delimited text, and 1 MiB for a line of a
// .bim, .fam, phenotype or names file. The first lies below the limit set by run_bounded, so a
// reader that keeps to it can reach its own message.
std::vector<InputCase> input_cases() {
  const std::string rank = "rank";
  return {
      // The fileset is the one named, whatever the case of its extension;
      // UP.bed, UP.bim and UP.fam beside it hold another fileset.
      {"UpperCaseBed", {rank, "-q", "-m", "zero", "{dir}/UP.BED"}, 0, ""},
      {"UpperCaseBim", {rank, "-q", "-m", "zero", "{dir}/UP.BIM"}, 0, ""},
      {"MixedCaseExtension", {rank, "-q", "-m", "zero", "{dir}/Mixed.Fam"}, 0, ""},
      {"UpperCaseBedOfAMissingFileset", {rank, "{dir}/NONE.BED"}, 1,
       "mrmr: {dir}/NONE.FAM: cannot be opened: No such file or directory"},
      // Files that never end a line: each read up to the bound of its lines.
      {"DevZeroAsCsv", {rank, "{dir}/zero.csv"}, 1,
       "mrmr: {dir}/zero.csv: line 1: 1 GiB or more; a line must be shorter"},
      {"DevZeroAsCsvByOption", {rank, "-i", "csv", "/dev/zero"}, 1,
       "mrmr: /dev/zero: line 1: 1 GiB or more; a line must be shorter"},
      {"DevZeroAsBim", {rank, "--bfile", "{dir}/zbim"}, 1,
       "mrmr: {dir}/zbim.bim: line 1: 1 MiB or more; a line must be shorter"},
      {"DevZeroAsFam", {rank, "{dir}/zfam.bed"}, 1,
       "mrmr: {dir}/zfam.fam: line 1: 1 MiB or more; a line must be shorter"},
      {"DevZeroAsPhenotypes", {rank, "-b", "{dir}/study", "--pheno", "/dev/zero"}, 1,
       "mrmr: /dev/zero: line 1: 1 MiB or more; a line must be shorter"},
      {"DevZeroAsNames", {rank, "{dir}/d.txt", "--names", "/dev/zero"}, 1,
       "mrmr: /dev/zero: line 1: 1 MiB or more; a line must be shorter"},
      {"LongBimLineNamedByItsNumber", {rank, "--bfile", "{dir}/long"}, 1,
       "mrmr: {dir}/long.bim: line 3: 1 MiB or more; a line must be shorter"},
  };
}

class InputNames : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputNames, ReadTheFileNamedOrSayWhatIsWrong) {
  const InputCase& c = GetParam();
  TempDir dir;
  const fs::path& d = dir.path();
  kFileset.write(d / "study");
  write_file(d / "d.txt", kSmall);
  // The same fileset as UP.BED, UP.BIM, UP.FAM and as Mixed.Bed, .Bim, .Fam.
  for (const auto& [prefix, extensions] :
       {std::pair{"UP", std::vector<std::string>{".BED", ".BIM", ".FAM"}},
        std::pair{"Mixed", std::vector<std::string>{".Bed", ".Bim", ".Fam"}}}) {
    for (std::size_t k = 0; k < 3; ++k) {
      const std::string lower[3] = {".bed", ".bim", ".fam"};
      // The copies have the same bytes as study's files and differ in the name only, so any
      // difference in the output comes from how the name was handled.
      fs::copy_file(d / ("study" + lower[k]), d / (prefix + extensions[k]));
    }
  }
  Fileset other = kFileset;
  for (std::string& marker : other.markers) marker = "other_" + marker;
  // On a file system that tells case apart, UP.bed now stands beside UP.BED with other marker
  // names. A reader that turned the ending into lower case would print names beginning with
  // "other_" and fail the comparison.
  other.write(d / "UP");
  // The link gives /dev/zero a name ending in .csv. Reading it yields zero bytes without end and
  // no newline.
  fs::create_symlink("/dev/zero", d / "zero.csv");
  for (const std::string prefix : {"zbim", "zfam", "long"}) {
    for (const std::string ext : {".bed", ".bim", ".fam"}) {
      fs::copy_file(d / ("study" + ext), d / (prefix + ext));
    }
  }
  // The copied file has to go first, because a symbolic link cannot be created where a file
  // already exists.
  fs::remove(d / "zbim.bim");
  fs::create_symlink("/dev/zero", d / "zbim.bim");
  fs::remove(d / "zfam.fam");
  fs::create_symlink("/dev/zero", d / "zfam.fam");
  std::string bim = read_file(d / "study.bim");
  // The nested search finds the end of the second line, and 1 more is the start of the third. The
  // new third line has 2^20 characters, exactly 1 MiB and so the shortest that is refused. The two
  // lines before it are valid, which makes the number in the message worth checking.
  bim.insert(bim.find('\n', bim.find('\n') + 1) + 1, std::string(1 << 20, 'x') + "\n");
  write_file(d / "long.bim", bim);

  const std::string folder = d.string();
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(with_dir(arg, folder));
  const ChildResult run = run_bounded(args);
  EXPECT_EQ(run.status, c.status) << run.err;
  if (c.status == 0) {
    const ChildResult study =
        run_program(kMrmr, {"rank", "-q", "-m", "zero", "--bfile", folder + "/study"});
    EXPECT_EQ(run.out, study.out);
    // The notes name the fileset by its prefix.
    const std::string named = args.back();
    std::string notes = study.err;
    for (std::size_t at = 0; (at = notes.find(folder + "/study", at)) != std::string::npos;) {
      // The last argument minus its four-character ending is the prefix the notes should name,
      // such as UP for UP.BED. The 6 is the length of "/study". The new prefix does not contain
      // the text searched for, so the loop ends.
      notes.replace(at, folder.size() + 6, named.substr(0, named.size() - 4));
    }
    EXPECT_EQ(run.err, notes);
  } else {
    EXPECT_EQ(run.out, "");
    // Standard error must be this one line and nothing else. A run that hit the memory limit would
    // say something different and fail here.
    EXPECT_EQ(run.err, with_dir(c.err, folder) + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, InputNames, ::testing::ValuesIn(input_cases()),
                         [](const ::testing::TestParamInfo<InputCase>& param_info) {
                           return param_info.param.name;
                         });

// ---- Control characters from the data and the command line ----

struct EscapeCase {
  std::string name;
  // The bytes are written as they stand, and some hold a NUL. Such literals carry the suffix s,
  // which keeps their full length; a plain literal would end at the NUL.
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  std::vector<std::string> args;  // "{dir}" stands for the folder of the files
  int status;
  // Status 0: the names of the tsv lines, sorted; otherwise the first line
  // of standard error.
  std::vector<std::string> names;
  std::string err;
};

std::ostream& operator<<(std::ostream& out, const EscapeCase& c) { return out << c.name; }

// Some literals are split in two, such as "\x1b" "1": a hex escape takes all the hex digits that
// follow it, so written in one piece the 1 would become part of the escape. The expected texts
// show the escaping: \a, \r and \n by letter, other control characters as three octal digits, so
// that ESC, 0x1b, gives \033.
std::vector<EscapeCase> escape_cases() {
  using namespace std::string_literals;
  const std::string csv_rows = "0,1,0\n1,0,1\n0,1,1\n1,0,0\n";
  const std::string fam = "F1 I1 0 0 1 1\nF2 I2 0 0 1 2\nF3 I3 0 0 2 1\nF4 I4 0 0 2 2\n";
  // After the three opening bytes comes one byte for each of the two markers, as four samples of
  // two bits fill it.
  const std::string bed = "\x6c\x1b\x01\xe2\x3b"s;
  const std::string bim = "1 m1 0 1 A G\n1 m2 0 2 C T\n";
  const std::string not_binary = " is not 0, 1, true or false";
  return {
      {"EscInAHeaderName",
       {{"d.csv", "y,a\x1b[31m,b\n0,1,0\n1,x,1\n"}},
       {"rank", "--binary-only", "{dir}/d.csv"}, 1, {},
       "mrmr: {dir}/d.csv: line 3: column 2 (a\\033[31m): 'x'" + not_binary},
      {"EscAndBellInAValue",
       {{"d.csv", "y,a,b\n0,1,0\n1,\x1b]0;title\x07,1\n"}},
       {"rank", "--binary-only", "{dir}/d.csv"}, 1, {},
       "mrmr: {dir}/d.csv: line 3: column 2 (a): '\\033]0;title\\a'" + not_binary},
      {"CarriageReturnInAValue",
       {{"d.csv", "y,a,b\n0,1,0\n1,1\r2,1\n"}},
       {"rank", "--binary-only", "{dir}/d.csv"}, 1, {},
       "mrmr: {dir}/d.csv: line 3: column 2 (a): '1\\r2'" + not_binary},
      {"NulInAValue",
       {{"d.csv", "y,a,b\n0,1,0\n1,1\0,1\n"s}},
       {"rank", "--binary-only", "{dir}/d.csv"}, 1, {},
       "mrmr: {dir}/d.csv: line 3: column 2 (a): '1\\000'" + not_binary},
      {"NulAndEscInHeaderNamesOfTheTsv",
       {{"d.csv", "y,a\0b,c\x1b" "d\n"s + csv_rows}},
       {"rank", "-q", "{dir}/d.csv"}, 0, {"a\\000b", "c\\033d"}, ""},
      {"ControlCharactersInNamesFile",
       {{"d.txt", kSmall}, {"d.names", "one\x1b[2J\nt\x7fwo\nthree\x01\n"}},
       {"rank", "-q", "{dir}/d.txt", "--names", "{dir}/d.names"}, 0,
       {"one\\033[2J", "t\\177wo", "three\\001"}, ""},
      {"EscInLabelOption",
       {{"d.csv", "y,a,b\n" + csv_rows}},
       {"rank", "--label", "\x1b[2J", "{dir}/d.csv"}, 1, {},
       "mrmr: {dir}/d.csv: no column is named '\\033[2J'"},
      {"CarriageReturnInFeaturesOption",
       {{"d.csv", "y,a,b\n" + csv_rows}},
       {"rank", "--features", "a,\rb", "{dir}/d.csv"}, 1, {},
       "mrmr: {dir}/d.csv: no column is named '\\rb'"},
      {"EscInAPhenotype",
       {{"g.bed", bed}, {"g.bim", bim}, {"g.fam", fam}, {"p.txt", "F1 I1 2\x1b[1m\n"}},
       {"rank", "--bfile", "{dir}/g", "--pheno", "{dir}/p.txt"}, 1, {},
       "mrmr: {dir}/p.txt: line 1: the phenotype 2\\033[1m of sample F1 I1 is not an integer "
       "class (nor 0, -9 or NA for missing)"},
      {"EscInMarkerAndSampleOfAMissingGenotype",
       {{"g.bed", "\x6c\x1b\x01\xe1\x3b"s}, {"g.bim", "1 m\x1b" "1 0 1 A G\n1 m2 0 2 C T\n"},
        {"g.fam", "F\x1b" "1 I1 0 0 1 1\nF2 I2 0 0 1 2\nF3 I3 0 0 2 1\nF4 I4 0 0 2 2\n"}},
       {"rank", "--bfile", "{dir}/g"}, 1, {},
       "mrmr: {dir}/g.bed: marker m\\0331 (1 of 2), sample F\\0331 I1 (1 of 4): the genotype is "
       "missing"},
      {"EscInMarkerNamesOfTheTsv",
       {{"g.bed", bed}, {"g.bim", "1 m\x1b" "1 0 1 A G\n1 m\x7f" "2 0 2 C T\n"}, {"g.fam", fam}},
       {"rank", "-q", "--bfile", "{dir}/g"}, 0, {"m\\0331", "m\\1772"}, ""},
      {"EscInAnOptionValue", {}, {"rank", "-k", "\x1b[31m", "{dir}/d.txt"}, 2, {},
       "mrmr: invalid --top value '\\033[31m': expected a whole number from 1 to 2147483647"},
      {"NewlineInAnUnknownCommand", {}, {"ra\nnk", "{dir}/d.txt"}, 2, {},
       "mrmr: unknown command 'ra\\nnk'"},
      {"EscInAnUnknownOption", {}, {"rank", "--\x1b[0m", "{dir}/d.txt"}, 2, {},
       "mrmr: unrecognized option '--\\033[0m'"},
  };
}

class ControlCharacters : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ControlCharacters, ReachNoMessageAndNoTsvLineRaw) {
  const EscapeCase& c = GetParam();
  TempDir dir;
  for (const auto& [name, bytes] : c.files) write_file(dir.path() / name, bytes);
  const std::string folder = dir.path().string();
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(with_dir(arg, folder));
  const ChildResult run = run_program(kMrmr, args);
  EXPECT_EQ(run.status, c.status) << run.err;
  // Nothing but the line ends (and the tsv's tabs) below a space, nor DEL.
  for (const std::string* text : {&run.out, &run.err}) {
    for (const char ch : *text) {
      // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20. The
      // cast keeps such bytes, as in UTF-8 text, from being reported.
      const auto byte = static_cast<unsigned char>(ch);
      EXPECT_FALSE((byte < 0x20 && ch != '\n' && ch != '\t') || byte == 0x7f)
          << "a raw byte " << static_cast<int>(byte) << " in: " << *text;
    }
  }
  if (c.status == 0) {
    EXPECT_EQ(without_label_note(run.err), "");
    std::vector<std::string> names;
    const std::vector<std::string> tsv = lines_of(run.out);
    for (std::size_t i = 1; i < tsv.size(); ++i) {
      const std::vector<std::string> fields = split(tsv[i], '\t');
      // A PLINK fileset's variants' columns follow, the ID the name again.
      ASSERT_EQ(fields.size(), fields.size() == 10 ? 10u : 5u) << tsv[i];
      if (fields.size() == 10) {
        EXPECT_EQ(fields[7], fields[2]);
      }
      names.push_back(fields[2]);
    }
    std::sort(names.begin(), names.end());
    // The expected names are listed in sorted order, so a case does not depend on which feature
    // ranks first.
    EXPECT_EQ(names, c.names);
  } else {
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = lines_of(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], with_dir(c.err, folder));
    // A refused command line gives three lines: the message, the usage line and the pointer to
    // --help. A failed run gives the message alone.
    EXPECT_EQ(lines.size(), c.status == 2 ? 3u : 1u) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlCharacters, ::testing::ValuesIn(escape_cases()),
                         [](const ::testing::TestParamInfo<EscapeCase>& param_info) {
                           return param_info.param.name;
                         });

// ---- Standard input and gzip data ----

struct StreamCase {
  std::string name;
  // A shell command run in the folder of the files below; {mrmr} stands for
  // the program.
  std::string command;
  int status;
  // For status 0, the command whose standard output it must give (on the
  // plain files). Otherwise the one line of standard error; or, when
  // `like` is given, the line of `like` (on a plain file) with the file
  // name renamed.
  std::string expected;
  // The defaults let the rows that compare with fixed text or with another command's output stop
  // after `expected`.
  std::string like = {};
  // The first text is looked for in the message of `like` and replaced by the second. Both end in
  // a colon, so they match the file name at the head of the message.
  std::pair<std::string, std::string> renamed = {};
};

std::ostream& operator<<(std::ostream& out, const StreamCase& c) { return out << c.name; }

// In RestOfARedirectedFile the shell's read takes the first line of skip.csv, and the program must
// go on from there; starting the file again would bring that line back.
// BadValueEarlyInMuchGzipData packs 50 million bytes behind a bad value near the start, and
// compares with a plain file that has the same beginning and only 1000 bytes of the rest, as the
// message depends on the beginning alone.
std::vector<StreamCase> stream_cases() {
  // The table as delimited text (d.csv), in the one-file form (d.txt) and
  // in the two-file form (p.txt, p.bin); gzip data from Debian's gzip.
  return {
      {"CsvFromAPipe", "cat d.csv | {mrmr} rank -i csv -", 0, "{mrmr} rank d.csv"},
      {"TextFromAPipe", "cat d.txt | {mrmr} rank -c miq -", 0, "{mrmr} rank -c miq d.txt"},
      {"TextOfTheTwoFileFormFromAPipe", "cat p.txt | {mrmr} rank - p.bin", 0,
       "{mrmr} rank p.txt p.bin"},
      {"RestOfARedirectedFile", "{ read -r line; {mrmr} rank -i csv -; } < skip.csv", 0,
       "{mrmr} rank d.csv"},
      {"CsvGz", "{mrmr} rank d.csv.gz", 0, "{mrmr} rank d.csv"},
      {"TxtGz", "{mrmr} rank -f text d.txt.gz", 0, "{mrmr} rank -f text d.txt"},
      {"TwoFileFormTextGz", "{mrmr} rank p.txt.gz p.bin", 0, "{mrmr} rank p.txt p.bin"},
      {"GzipDataNamedCsv", "{mrmr} rank gzip.csv", 0, "{mrmr} rank d.csv"},
      {"GzipDataNamedTxt", "{mrmr} rank gzip.txt", 0, "{mrmr} rank d.txt"},
      {"PlainTextNamedCsvGz", "{mrmr} rank plain.csv.gz", 0, "{mrmr} rank d.csv"},
      {"PlainTextNamedTxtGz", "{mrmr} rank plain.txt.gz", 0, "{mrmr} rank d.txt"},
      {"GzipCsvFromAPipe", "cat d.csv.gz | {mrmr} rank -i csv -", 0, "{mrmr} rank d.csv"},
      {"GzipTextFromAPipe", "{mrmr} rank - < d.txt.gz", 0, "{mrmr} rank d.txt"},
      {"TwoGzipMembersOfCsv", "{mrmr} rank two.csv.gz", 0, "{mrmr} rank d.csv"},
      {"TwoGzipMembersOfText", "{mrmr} rank two.txt.gz", 0, "{mrmr} rank d.txt"},
      {"ConvertFromGzip", "{mrmr} convert d.csv.gz -o c && {mrmr} rank c.txt c.bin --names c.names",
       0, "{mrmr} rank d.csv"},
      // Where a regular file is needed.
      {"PackedFileFromStandardInput", "{mrmr} rank p.txt - < p.bin", 1,
       "mrmr: -: a packed feature file must be a regular file, not standard input"},
      {"PlinkFilesetFromStandardInput", "{mrmr} rank -i plink - < study.bed", 1,
       "mrmr: -: a PLINK fileset is read from its files: the .bed file must be a regular file, "
       "not standard input"},
      {"BedThroughAPipe", "cat study.bed | {mrmr} rank -m zero piped.bed", 1,
       "mrmr: piped.bed: is not a regular file; a .bed file is read at its offsets, so it must "
       "be one"},
      {"BedOfGzipData", "{mrmr} rank -m zero gzip.bed", 1,
       "mrmr: gzip.bed: is gzip data; a .bed file is read as it is, so decompress it first"},
      // Gzip data that is cut short or damaged: never a shorter dataset.
      {"CsvGzCutShort", "{mrmr} rank cut.csv.gz", 1,
       "mrmr: cut.csv.gz: the gzip data is cut short: the file is truncated"},
      {"TxtGzCutShort", "{mrmr} rank cut.txt.gz", 1,
       "mrmr: cut.txt.gz: the gzip data is cut short: the file is truncated"},
      {"CsvGzWithoutItsTrailer", "{mrmr} rank notrailer.csv.gz", 1,
       "mrmr: notrailer.csv.gz: the gzip data is cut short: the file is truncated"},
      {"TxtGzWithoutItsTrailer", "{mrmr} rank notrailer.txt.gz", 1,
       "mrmr: notrailer.txt.gz: the gzip data is cut short: the file is truncated"},
      {"CsvGzCutShortFromAPipe", "{mrmr} rank -i csv - < cut.csv.gz", 1,
       "mrmr: -: the gzip data is cut short: the file is truncated"},
      {"CsvGzDamaged", "{mrmr} rank crc.csv.gz", 1,
       "mrmr: crc.csv.gz: the gzip data is damaged: incorrect data check"},
      {"TxtGzDamaged", "{mrmr} rank crc.txt.gz", 1,
       "mrmr: crc.txt.gz: the gzip data is damaged: incorrect data check"},
      {"GzipThenOtherBytes", "{mrmr} rank junk.csv.gz", 1,
       "mrmr: junk.csv.gz: the gzip data is damaged: incorrect header check"},
      // A bad value: the message and line number of the plain file.
      {"BadValueInCsvGz", "{mrmr} rank --binary-only bad.csv.gz", 1, "",
       "{mrmr} rank --binary-only bad.csv",
       {"bad.csv:", "bad.csv.gz:"}},
      {"BadValueInCsvFromAPipe", "{mrmr} rank --binary-only -i csv - < bad.csv", 1, "",
       "{mrmr} rank --binary-only bad.csv",
       {"bad.csv:", "-:"}},
      {"BadValueInTxtGz", "{mrmr} rank bad.txt.gz", 1, "", "{mrmr} rank bad.txt",
       {"bad.txt:", "bad.txt.gz:"}},
      {"BadValueInTextFromAPipe", "cat bad.txt | {mrmr} rank -", 1, "", "{mrmr} rank bad.txt",
       {"bad.txt:", "-:"}},
      // Early in much gzip data: the reading stops there, and its thread too.
      {"BadValueEarlyInMuchGzipData",
       "{ printf '4 3\\n0 0 1 1\\n0 5 '; yes '0 1' | head -c 50000000; } | gzip -1 > early.txt.gz"
       " && {mrmr} rank early.txt.gz",
       1, "", "{ printf '4 3\\n0 0 1 1\\n0 5 '; yes '0 1' | head -c 1000; } > early.txt && "
       "{mrmr} rank early.txt",
       {"early.txt:", "early.txt.gz:"}},
  };
}

class StreamInputs : public ::testing::TestWithParam<StreamCase> {};

// The shell command of a case, run in `dir`.
ChildResult run_in(const fs::path& dir, std::string command) {
  for (std::size_t at = 0; (at = command.find("{mrmr}", at)) != std::string::npos;) {
    // The quotes keep a program path with spaces in one piece. The 6 is the length of "{mrmr}",
    // and the path put in does not contain that text, so the search ends.
    command.replace(at, 6, "\"" + kMrmr + "\"");
  }
  // The command follows the cd behind &&, so it does not run in some other folder if the change
  // fails.
  return run_program("/bin/sh", {"-c", "cd \"" + dir.string() + "\" && " + command});
}

TEST_P(StreamInputs, ReadAsThePlainFileOrSayWhatIsWrong) {
  const StreamCase& c = GetParam();
  TempDir dir;
  const fs::path& d = dir.path();
  write_file(d / "d.csv", delimited(kTable, ',', 0));
  write_file(d / "d.txt", kTable.one_file_form());
  std::string bad_csv = delimited(kTable, ',', 0);
  bad_csv.replace(bad_csv.find("\n1,", bad_csv.find("\n1,") + 1) + 3, 1, "7");
  write_file(d / "bad.csv", bad_csv);
  std::string bad_txt = kTable.one_file_form();
  // This finds the very last value of the last feature, a 1 with a space on both sides, and makes
  // it a 3. The reader has to go through the whole file, compressed or not, before it can report
  // it.
  bad_txt.replace(bad_txt.rfind(" 1 "), 3, " 3 ");
  write_file(d / "bad.txt", bad_txt);
  kFileset.write(d / "study");
  for (const std::string ext : {".bim", ".fam"}) {
    // The .bim and .fam files beside piped.bed and gzip.bed are valid, so the .bed file is the one
    // thing wrong in those cases.
    fs::copy_file(d / ("study" + ext), d / ("piped" + ext));
    fs::copy_file(d / ("study" + ext), d / ("gzip" + ext));
  }
  // Opening piped.bed opens the program's own standard input, which is a pipe in the case that
  // uses it.
  fs::create_symlink("/dev/stdin", d / "piped.bed");
  // A gzip file ends in eight bytes: four of checksum, four of length. With s the size of the
  // file, cut.* keeps half and notrailer.* lacks the last four bytes. crc.* gets another first
  // checksum byte: 2 if it was 1, otherwise 1, so it changes in any case. two.* are two gzip
  // members in a row; for the text form they part at byte 29, just before the newline that ends
  // the labels. ${f#d.} strips "d.", which leaves csv or txt.
  const ChildResult made = run_in(
      d,
      "{mrmr} convert -q d.csv -o p && gzip -k d.csv d.txt p.txt bad.csv bad.txt && "
      "cp d.csv.gz gzip.csv && cp d.txt.gz gzip.txt && gzip -c study.bed > gzip.bed && "
      "cp d.csv plain.csv.gz && cp d.txt plain.txt.gz && "
      "{ head -n 4 d.csv | gzip; tail -n +5 d.csv | gzip -9; } > two.csv.gz && "
      "{ head -c 29 d.txt | gzip; tail -c +30 d.txt | gzip -1; } > two.txt.gz && "
      "for f in d.csv d.txt; do s=$(stat -c %s $f.gz); "
      "head -c $((s / 2)) $f.gz > cut.${f#d.}.gz; head -c $((s - 4)) $f.gz > notrailer.${f#d.}.gz; "
      "cp $f.gz crc.${f#d.}.gz; "
      "printf '\\001' | cmp -s - crc.${f#d.}.gz -i 0:$((s - 8)) -n 1 && b='\\002' || b='\\001'; "
      "printf $b | dd of=crc.${f#d.}.gz bs=1 seek=$((s - 8)) conv=notrunc 2>/dev/null; done && "
      "{ cat d.csv.gz; printf 'more text'; } > junk.csv.gz && "
      "{ echo 'a line read before'; cat d.csv; } > skip.csv");
  // Stops here if a file could not be made; otherwise a case might fail, or pass, because its
  // input is absent.
  ASSERT_EQ(made.status, 0) << made.err;

  const ChildResult run = run_in(d, c.command);
  EXPECT_EQ(run.status, c.status) << run.err;
  if (c.status == 0) {
    const ChildResult plain = run_in(d, c.expected);
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Two empty outputs would be equal, so the plain run must have printed something.
    EXPECT_FALSE(plain.out.empty());
    EXPECT_EQ(run.out, plain.out);
    EXPECT_EQ(without_label_note(run.err), "");
    return;
  }
  EXPECT_EQ(run.out, "");
  std::string expected = c.expected + "\n";
  // The expected message comes from a run on the plain file, so the wording and the position in
  // the data are not repeated in the table; the name is the one thing allowed to differ.
  if (!c.like.empty()) {
    const ChildResult plain = run_in(d, c.like);
    EXPECT_EQ(plain.status, 1);
    expected = plain.err;
    const std::size_t at = expected.find(c.renamed.first);
    // Guards the replacement below: with npos as the position, replace would throw instead of
    // failing with the message shown.
    ASSERT_NE(at, std::string::npos) << expected;
    expected.replace(at, c.renamed.first.size(), c.renamed.second);
  }
  EXPECT_EQ(run.err, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamInputs, ::testing::ValuesIn(stream_cases()),
                         [](const ::testing::TestParamInfo<StreamCase>& param_info) {
                           return param_info.param.name;
                         });

}  // namespace
