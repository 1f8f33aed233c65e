// Both built programs run as child processes on small dataset files written
// into a fresh temporary directory: the ranking lines, the usage and
// allocation cases, and every input error with its message and exit status.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using test_support::ChildResult;
using test_support::run_program;
using test_support::TempDir;

// One entry to create in the temporary directory before the programs run. The test looks at
// directory first, then link_to, and writes bytes only when neither is set, so bytes is ignored
// for a directory or a link.
struct FixtureFile {
  // Joined to the temporary directory with the path operator /, so it has to be relative: an
  // absolute name would replace the directory instead of extending it.
  std::string name;
  // Written with its own length, so it may hold NUL bytes. A plain literal converts only up to its
  // first NUL, which is why BinaryJunk and BinaryJunkAfterTheHeader pass a length to the string
  // constructor.
  std::string bytes;
  bool directory = false;
  std::string link_to{};    // non-empty: a symbolic link to this path instead
  bool unreadable = false;  // no permission bits at all
};

// A path that opens but cannot be read: offset 0 of the reading process's
// own memory is never mapped, so reading it fails with EIO, for root too.
const std::string kReadFails = "/proc/self/mem";

// One row of the table in cases(): what to create, what to pass, and what each of the two programs
// must print. Both programs share the files, the arguments and the exit status; only the expected
// output may differ.
struct Case {
  // Becomes the last part of the gtest test name, so it must be non-empty, unique within the table
  // and made of letters and digits.
  std::string name;
  std::vector<FixtureFile> files;
  // A name need not have an entry in files: the missing-file cases rely on passing one that was
  // never created. An empty vector runs the program without arguments.
  std::vector<std::string> args;  // names inside the temporary directory
  std::string mid_out;            // "{dir}" stands for the directory
  std::string miq_out;
  // Exit status expected from both programs: 0 from ranking(), and 1 from failure() unless the row
  // gives another, as the usage rows do with 255.
  int status;
};

// Replaces each "{dir}" in an expected output by the real directory, which is not known until the
// test runs. Text without the mark, such as a ranking, comes back unchanged.
std::string with_dir(std::string text, const std::string& dir) {
  const std::string mark = "{dir}";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    text.replace(at, mark.size(), dir);
    // Steps over the inserted text so that it is never searched again; a directory name that
    // contained the mark would otherwise be expanded without end. For "{dir}/d.txt" and "/tmp/a",
    // the five characters at 0 become six and the search resumes at 6, on the slash.
    at += dir.size();
  }
  return text;
}

// gtest prints a parameter through this operator when it lists or reports a test. Without it the
// output would be a dump of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

// The whole-run example: labels 0 0 1 1, features 0 0 1 1, 0 1 0 1, 0 0 1 1,
// relevances 1, 0, 1. MID: 1 first; then 2 and 3 both score 0 and the lower
// number wins; then 3 scores 1 - (1 + 0) / 2. MIQ: 1 first; then 3 scores
// 1 / (1 + 0.01) against 0 for 2; then 2 scores 0.
const std::string kExample = "4 3\n0 0 1 1\n0 0 1 1\n0 1 0 1\n0 0 1 1\n";
// Header and labels only, for runs with two names, where the feature values come from the packed
// file and the text needs no matrix.
const std::string kExampleHead = "4 3\n0 0 1 1\n";
// The three features of four samples, highest bit first and with no padding between features: 3 *
// 4 = 12 bits, so two bytes with the last four bits unused. PackedUnusedLowBitsSet sets those four
// bits and expects the same ranking.
const std::string kExamplePacked = "\x35\x30";  // 0011 0101 0011 0000
// Each line is a feature number, counted from 1, and the score it had when it was picked; the
// lines are in order of picking, not of number.
const std::string kMid = "1 1\n2 0\n3 0.5\n";
// Here 0.990099 is 1 / 1.01 printed to six digits. Feature 3 overtakes feature 2, so this order
// differs from the MID one and a mix-up of the two programs would show.
const std::string kMiq = "1 1\n3 0.990099\n2 0\n";

// Expected with status 255. With three names it comes last: the cases want a bad count reported
// first (CountCheckedBeforeUsageThreeNames), then a failed allocation (NoMemoryThreeNames), and
// this line only when both steps pass.
const std::string kUsage = "Wrong number of parameters. See documentation for correct usage.\n";
// Both lines are expected on standard output, like the other messages, and with the default
// failure status 1.
const std::string kNoMemory =
    "Space address: 0 Exiting.\n"
    "Memory could not be allocated. Do you have enough memory available?\n";

// Builds a row that must succeed. The two outputs are separate parameters because the programs
// score a candidate differently, by a difference or by a quotient, and so may pick in another
// order.
Case ranking(std::string name, std::vector<FixtureFile> files, std::vector<std::string> args,
             std::string mid, std::string miq) {
  return {std::move(name), std::move(files), std::move(args), std::move(mid), std::move(miq), 0};
}

// Builds a row that must fail. One text serves both programs, since an input error has to read the
// same whichever of them meets it.
Case failure(std::string name, std::vector<FixtureFile> files, std::vector<std::string> args,
             const std::string& output, int status = 1) {
  return {std::move(name), std::move(files), std::move(args), output, output, status};
}

// Builds the one-line message for a file, leaving "{dir}" in place for with_dir() to fill in
// later. The file name must be given as the program prints it: a newline in the real name is
// passed here as a backslash and an n.
std::string error_line(const std::string& file, const std::string& what) {
  return "{dir}/" + file + ": " + what + "\n";
}

// Dataset with one feature in which each sample has a label of its own, for testing the limit on
// distinct labels from both sides: 1600 must be ranked and 1601 refused. For 3 the text is "3 1",
// then "0 1 2", then "0 0 0".
std::string distinct_labels_dataset(int distinct) {
  std::string text = std::to_string(distinct) + " 1\n";
  for (int v = 0; v < distinct; ++v) text += std::to_string(v) + " ";
  text += "\n";
  // The single feature is constant, so it tells nothing about the labels and its score is exactly
  // 0 however many labels there are.
  for (int v = 0; v < distinct; ++v) text += "0 ";
  return text + "\n";
}

// Ten features: 3 and 8 copy the labels 0 0 1 1 (relevance 1), the others are
// 0 1 0 1 (relevance 0, independent of the labels and of 3 and 8).
// MID: 3 (1); every candidate scores 0, so 1; 8 scores 1 - 1/2 = 0.5 and the
// others 0 - 1/2; then the copies of 1 score -(h - 2)/h: -1/3 (2), -2/4 (4),
// -3/5 (5), -4/6 (6), -5/7 (7), -6/8 (9), -7/9 (10).
// MIQ: 3 (1); 8 scores 1/1.01; then every candidate scores 0, lowest first.
const std::string kTen =
    "4 10\n0 0 1 1\n"
    "0 1 0 1\n0 1 0 1\n0 0 1 1\n0 1 0 1\n0 1 0 1\n"
    "0 1 0 1\n0 1 0 1\n0 0 1 1\n0 1 0 1\n0 1 0 1\n";

// The table of runs. The rows are built before any temporary directory exists, so paths in
// expected messages carry the "{dir}" mark.
std::vector<Case> cases() {
  // The system's wording is taken from strerror instead of being spelled out, so the expectation
  // follows the C library in use.
  const std::string no_such = std::strerror(ENOENT);
  // Several rows depend on a number ending at the first character that cannot belong to it. In "0
  // 5x 1 1" label 2 reads as 5 and the x is then reported as label 3, while an x glued to the last
  // number needed goes unnoticed because reading stops there. The two-file row with 1601 labels
  // supplies 201 packed bytes, as 1601 bits need 200 full bytes and one more, so the packed file
  // is long enough and the label limit is the only error.
  return {
      // Rankings.
      ranking("WorkedExampleOneFile", {{"d.txt", kExample}}, {"d.txt"}, kMid, kMiq),
      ranking("WorkedExampleTwoFiles", {{"d.txt", kExampleHead}, {"p.bin", kExamplePacked}},
              {"d.txt", "p.bin"}, kMid, kMiq),
      // The text file's own matrix is ignored: the packed features 0 1 0 1,
      // 0 0 1 1, 0 0 1 1 give the example with features 1 and 2 swapped.
      ranking("TwoFilesIgnoreTheTextMatrix", {{"d.txt", kExample}, {"p.bin", "\x53\x30"}},
              {"d.txt", "p.bin"}, "2 1\n1 0\n3 0.5\n", "2 1\n3 0.990099\n1 0\n"),
      // Labels 0 0 1 1 against 0 0 0 1: 1/2 log2(4/3) + 1/4 log2(2/3) + 1/4 = 0.311278.
      ranking("OneFeatureOneLine", {{"d.txt", "4 1\n0 0 1 1\n0 0 0 1\n"}}, {"d.txt"},
              "1 0.311278\n", "1 0.311278\n"),
      ranking("TenFeaturesAcrossSlices", {{"d.txt", kTen}}, {"d.txt"},
              "3 1\n1 0\n8 0.5\n2 -0.333333\n4 -0.5\n5 -0.6\n6 -0.666667\n7 -0.714286\n"
              "9 -0.75\n10 -0.777778\n",
              "3 1\n8 0.990099\n1 0\n2 0\n4 0\n5 0\n6 0\n7 0\n9 0\n10 0\n"),
      ranking("SixteenHundredDistinctLabels", {{"d.txt", distinct_labels_dataset(1600)}},
              {"d.txt"}, "1 0\n", "1 0\n"),

      // Valid oddities that read as the plain example.
      ranking("SignsAndLeadingZeros",
              {{"d.txt", "+4 003\n7 +7 008 8\n00 0 +1 1\n0 001 0 +1\n-0 0 1 1\n"}}, {"d.txt"},
              kMid, kMiq),
      ranking("TabsCrlfNoFinalNewline",
              {{"d.txt", "4\t3\r\n0\t0\t1\t1\r\n0 0 1 1\r\n\t0 1 0 1\r\n0 0 1 1"}}, {"d.txt"}, kMid,
              kMiq),
      ranking("NumbersSpreadOverLines", {{"d.txt", "4\n3 0\n0\n1 1 0 0\n\n1 1 0 1 0 1 0 0 1 1"}},
              {"d.txt"}, kMid, kMiq),
      ranking("TokensAfterTheLastNumber", {{"d.txt", kExample + "9 -4 x 2.5 junk\n"}}, {"d.txt"},
              kMid, kMiq),
      ranking("GluedLastNumber", {{"d.txt", "4 3\n0 0 1 1\n0 0 1 1\n0 1 0 1\n0 0 1 1x\n"}},
              {"d.txt"}, kMid, kMiq),
      ranking("GluedLastLabelInTwoFiles", {{"d.txt", "4 3\n0 0 1 1x"}, {"p.bin", kExamplePacked}},
              {"d.txt", "p.bin"}, kMid, kMiq),
      ranking("FullSixteenBitLabelRange",
              {{"d.txt", "4 3\n-32768 -32768 32767 32767\n0 0 1 1\n0 1 0 1\n0 0 1 1\n"}}, {"d.txt"},
              kMid, kMiq),
      ranking("PackedFileLongerThanNeeded",
              {{"d.txt", kExampleHead}, {"p.bin", "\x35\x30\xFF\xFF\x01"}}, {"d.txt", "p.bin"},
              kMid, kMiq),
      ranking("PackedUnusedLowBitsSet", {{"d.txt", kExampleHead}, {"p.bin", "\x35\x3F"}},
              {"d.txt", "p.bin"}, kMid, kMiq),

      // Usage.
      failure("NoArgument", {}, {}, kUsage, 255),
      failure("ThreeNames", {{"d.txt", kExample}, {"p.bin", kExamplePacked}},
              {"d.txt", "p.bin", "p.bin"}, kUsage, 255),
      failure("FourNames", {{"d.txt", kExample}}, {"d.txt", "x", "y", "z"}, kUsage, 255),

      // The matrix cannot be allocated: its size does not even fit in 64 bits
      // for the largest counts, and is far beyond memory for the others.
      failure("NoMemoryOneName", {{"d.txt", "2147483647 2147483647\n"}}, {"d.txt"}, kNoMemory),
      failure("NoMemoryTwoNames", {{"d.txt", "2147483647 2147483647\n"}}, {"d.txt", "p.bin"},
              kNoMemory),
      failure("NoMemoryThreeNames", {{"d.txt", "2147483647 2147483647\n"}},
              {"d.txt", "p.bin", "q.bin"}, kNoMemory),
      failure("NoMemoryHugeButRepresentable", {{"d.txt", "2147483647 1000000000\n0 1\n"}},
              {"d.txt"}, kNoMemory),

      // Files.
      failure("TextFileMissing", {}, {"none.txt"},
              error_line("none.txt", "cannot be opened: " + no_such)),
      // Control characters in a name are escaped: the message stays one line.
      failure("TextFileNameWithControlCharacters", {}, {"a\nb\tc\x01\\.txt"},
              error_line("a\\nb\\tc\\001\\\\.txt", "cannot be opened: " + no_such)),
      failure("PackedFileNameWithNewline", {{"d.txt", kExampleHead}}, {"d.txt", "p\n.bin"},
              error_line("p\\n.bin", "cannot be opened: " + no_such)),
      failure("TextFileIsADirectory", {{"sub", "", true}}, {"sub"},
              error_line("sub", "is a directory, not a dataset file")),
      failure("PackedFileMissing", {{"d.txt", kExampleHead}}, {"d.txt", "none.bin"},
              error_line("none.bin", "cannot be opened: " + no_such)),
      failure("PackedFileIsADirectory", {{"d.txt", kExampleHead}, {"sub", "", true}},
              {"d.txt", "sub"}, error_line("sub", "is a directory, not a dataset file")),
      failure("PackedFileOneByteShort", {{"d.txt", kExampleHead}, {"p.bin", "\x35"}},
              {"d.txt", "p.bin"},
              error_line("p.bin",
                         "too short: 3 features of 4 samples need 2 bytes, the file has 1")),
      failure("PackedFileEmpty", {{"d.txt", kExampleHead}, {"p.bin", ""}}, {"d.txt", "p.bin"},
              error_line("p.bin",
                         "too short: 3 features of 4 samples need 2 bytes, the file has 0")),
      failure("TextFileUnreadable", {{"d.txt", kExample, false, "", true}}, {"d.txt"},
              error_line("d.txt", "cannot be opened: " + std::string(std::strerror(EACCES)))),
      failure("PackedFileUnreadable",
              {{"d.txt", kExampleHead}, {"p.bin", kExamplePacked, false, "", true}},
              {"d.txt", "p.bin"},
              error_line("p.bin", "cannot be opened: " + std::string(std::strerror(EACCES)))),
      failure("TextFileReadFails", {{"d.txt", "", false, kReadFails}}, {"d.txt"},
              error_line("d.txt", "cannot be read: " + std::string(std::strerror(EIO)))),
      failure("PackedFileReadFails", {{"d.txt", kExampleHead}, {"p.bin", "", false, kReadFails}},
              {"d.txt", "p.bin"},
              error_line("p.bin", "cannot be read: " + std::string(std::strerror(EIO)))),
      failure("TextFileInsideAFile", {{"d.txt", kExample}}, {"d.txt/e.txt"},
              error_line("d.txt/e.txt",
                         "cannot be opened: " + std::string(std::strerror(ENOTDIR)))),
      failure("BinaryJunk",
              {{"d.txt", std::string("\x7f" "ELF\x02\x01\x01\0\0\xff\xfe\n\x90", 13)}},
              {"d.txt"}, error_line("d.txt", "the sample count is not an integer")),
      failure("BinaryJunkAfterTheHeader", {{"d.txt", std::string("4 3\n\0\xff\xfe\x01 1 1", 11)}},
              {"d.txt"}, error_line("d.txt", "label 1 of 4 is not an integer")),

      // Header.
      failure("EmptyTextFile", {{"d.txt", ""}}, {"d.txt"},
              error_line("d.txt", "the sample count is missing (the file ends early)")),
      failure("FeatureCountMissing", {{"d.txt", "4\n"}}, {"d.txt"},
              error_line("d.txt", "the feature count is missing (the file ends early)")),
      failure("HeaderNotANumber", {{"d.txt", "four three\n"}}, {"d.txt"},
              error_line("d.txt", "the sample count is not an integer")),
      failure("HeaderBeyondSixtyFourBits", {{"d.txt", "4 99999999999999999999\n"}}, {"d.txt"},
              error_line("d.txt", "the feature count does not fit in 64 bits")),
      failure("SampleCountZero", {{"d.txt", "0 3\n"}}, {"d.txt"},
              error_line("d.txt", "the sample count 0 is outside 1 to 2147483647")),
      failure("FeatureCountMinusOne", {{"d.txt", "4 -1\n0 0 1 1\n"}}, {"d.txt"},
              error_line("d.txt", "the feature count -1 is outside 1 to 2147483647")),
      failure("SampleCountTwoToThe31", {{"d.txt", "2147483648 1\n"}}, {"d.txt"},
              error_line("d.txt", "the sample count 2147483648 is outside 1 to 2147483647")),
      failure("FeatureCountTwoToThe31", {{"d.txt", "1 2147483648\n"}}, {"d.txt", "p.bin"},
              error_line("d.txt", "the feature count 2147483648 is outside 1 to 2147483647")),
      failure("HeaderOnly", {{"d.txt", "4 3\n"}}, {"d.txt"},
              error_line("d.txt", "label 1 of 4 is missing (the file ends early)")),
      failure("HeaderOnlyTwoFiles", {{"d.txt", "4 3"}, {"p.bin", kExamplePacked}},
              {"d.txt", "p.bin"},
              error_line("d.txt", "label 1 of 4 is missing (the file ends early)")),
      failure("SampleCountFollowedByJunk", {{"d.txt", "4x 3\n0 0 1 1\n"}}, {"d.txt"},
              error_line("d.txt", "the feature count is not an integer")),
      failure("FeatureCountFollowedByJunk", {{"d.txt", "4 3x\n0 0 1 1\n"}}, {"d.txt"},
              error_line("d.txt", "label 1 of 4 is not an integer")),
      failure("SampleCountNegative", {{"d.txt", "-4 3\n"}}, {"d.txt"},
              error_line("d.txt", "the sample count -4 is outside 1 to 2147483647")),
      failure("FeatureCountZero", {{"d.txt", "4 0\n0 0 1 1\n"}}, {"d.txt", "p.bin"},
              error_line("d.txt", "the feature count 0 is outside 1 to 2147483647")),
      // A count is checked before anything is allocated from it: these would
      // otherwise fail as allocations, or not at all.
      failure("HugeCountCheckedBeforeAllocation", {{"d.txt", "99999999999 99999999999\n"}},
              {"d.txt"},
              error_line("d.txt", "the sample count 99999999999 is outside 1 to 2147483647")),
      failure("ZeroCountCheckedBeforeAllocation", {{"d.txt", "2147483647 0\n"}}, {"d.txt"},
              error_line("d.txt", "the feature count 0 is outside 1 to 2147483647")),
      failure("CountCheckedBeforeUsageThreeNames", {{"d.txt", "2147483648 2147483647\n"}},
              {"d.txt", "p.bin", "q.bin"},
              error_line("d.txt", "the sample count 2147483648 is outside 1 to 2147483647")),

      // Labels and values.
      failure("EndsInTheLabels", {{"d.txt", "4 3\n0 0 1\n"}}, {"d.txt"},
              error_line("d.txt", "label 4 of 4 is missing (the file ends early)")),
      failure("EndsInTheLabelsTwoFiles", {{"d.txt", "4 3\n0 0\n"}, {"p.bin", kExamplePacked}},
              {"d.txt", "p.bin"},
              error_line("d.txt", "label 3 of 4 is missing (the file ends early)")),
      failure("EndsInTheMatrix", {{"d.txt", "4 3\n0 0 1 1\n0 0 1 1\n0 1 0 1\n0 0 1\n"}},
              {"d.txt"},
              error_line("d.txt",
                         "feature 3 of 3, sample 4 of 4 is missing (the file ends early)")),
      failure("TokenX", {{"d.txt", "4 3\n0 0 x 1\n0 0 1 1\n0 1 0 1\n0 0 1 1\n"}}, {"d.txt"},
              error_line("d.txt", "label 3 of 4 is not an integer")),
      failure("TokenXInTheMatrix", {{"d.txt", "4 3\n0 0 1 1\n0 0 1 1\nx 1 0 1\n0 0 1 1\n"}},
              {"d.txt"}, error_line("d.txt", "feature 2 of 3, sample 1 of 4 is not an integer")),
      // 0.5 reads as 0, then ".5" is not an integer.
      failure("DecimalPointInTheLabels", {{"d.txt", "4 3\n0 0.5 1 1\n0 0 1 1\n0 1 0 1\n0 0 1 1\n"}},
              {"d.txt"}, error_line("d.txt", "label 3 of 4 is not an integer")),
      failure("DecimalPointInTheMatrix",
              {{"d.txt", "4 3\n0 0 1 1\n0 0 1 1\n0 0.5 1\n0 0 1 1\n"}}, {"d.txt"},
              error_line("d.txt", "feature 2 of 3, sample 3 of 4 is not an integer")),
      failure("DoubleSign", {{"d.txt", "4 3\n0 --1 1 1\n0 0 1 1\n0 1 0 1\n0 0 1 1\n"}},
              {"d.txt"}, error_line("d.txt", "label 2 of 4 is not an integer")),
      failure("DoubleSignInTheMatrix",
              {{"d.txt", "4 3\n0 0 1 1\n0 0 1 1\n0 1 0 1\n0 0 --1 1\n"}}, {"d.txt"},
              error_line("d.txt", "feature 3 of 3, sample 3 of 4 is not an integer")),
      failure("GluedTokenInside", {{"d.txt", "4 3\n0 5x 1 1\n0 0 1 1\n0 1 0 1\n0 0 1 1\n"}},
              {"d.txt"}, error_line("d.txt", "label 3 of 4 is not an integer")),
      failure("GluedTokenInTheMatrix", {{"d.txt", "4 3\n0 0 1 1\n0 0 1 1\n0 1x 0 1\n0 0 1 1\n"}},
              {"d.txt"}, error_line("d.txt", "feature 2 of 3, sample 3 of 4 is not an integer")),
      failure("LabelBeyondSixteenBits",
              {{"d.txt", "4 3\n0 40000 1 1\n0 0 1 1\n0 1 0 1\n0 0 1 1\n"}}, {"d.txt"},
              error_line("d.txt", "label 2 of 4 does not fit in 16 bits")),
      failure("ValueBeyondSixteenBits",
              {{"d.txt", "4 3\n0 0 1 1\n0 0 1 1\n0 1 0 1\n0 0 1 -32769\n"}}, {"d.txt"},
              error_line("d.txt", "feature 3 of 3, sample 4 of 4 does not fit in 16 bits")),
      failure("FeatureValueTwo", {{"d.txt", "4 3\n0 0 1 1\n0 0 1 1\n0 2 0 1\n0 0 1 1\n"}},
              {"d.txt"}, error_line("d.txt", "feature 2 of 3, sample 2 of 4 is 2, not 0 or 1")),
      failure("FeatureValueMinusOne", {{"d.txt", "4 3\n0 0 1 1\n0 0 1 1\n0 1 0 1\n0 0 1 -1\n"}},
              {"d.txt"}, error_line("d.txt", "feature 3 of 3, sample 4 of 4 is -1, not 0 or 1")),
      failure("TooManyDistinctLabels", {{"d.txt", distinct_labels_dataset(1601)}}, {"d.txt"},
              error_line("d.txt", "1601 distinct labels, more than the 1600 allowed")),
      failure("TooManyDistinctLabelsTwoFiles",
              {{"d.txt", distinct_labels_dataset(1601)}, {"p.bin", std::string(201, '\0')}},
              {"d.txt", "p.bin"},
              error_line("d.txt", "1601 distinct labels, more than the 1600 allowed")),
  };
}

// Holds no state: each row of cases() becomes a separate test with its own directory, so rows
// cannot affect one another through files.
class ProgramRun : public ::testing::TestWithParam<Case> {};

// Creates the files of the row, turns the names into full paths and runs the two programs one
// after the other on the same files, comparing output, error stream and status exactly.
TEST_P(ProgramRun, PrintsExactlyTheExpectedLines) {
  const Case& c = GetParam();
  TempDir dir;
  // Ends the test if no directory could be made. With an empty path the names below would resolve
  // against the current directory and the files would be written there.
  ASSERT_FALSE(dir.path().empty());
  for (const FixtureFile& file : c.files) {
    const fs::path path = dir.path() / file.name;
    // The effective user id is tested because file access is decided by it. The skip leaves the
    // test before this file is written and before either program starts.
    if (file.unreadable && ::geteuid() == 0) {
      GTEST_SKIP() << "running as root, whom permission bits do not stop from reading; "
                      "TextFileReadFails and PackedFileReadFails cover a file that cannot be read";
    }
    if (file.directory) {
      // Returns false when the directory already exists, so a name used twice in one row fails
      // here instead of passing unnoticed.
      ASSERT_TRUE(fs::create_directory(path));
      continue;
    }
    if (!file.link_to.empty()) {
      // The target is stored as given, so it should be absolute. The program is still handed the
      // name in the temporary directory, which is why the expected message names d.txt and not the
      // target; "/proc/self" resolves to the process that opens it, here the child.
      fs::create_symlink(file.link_to, path);
      continue;
    }
    {
      // The stream lives in a block of its own so that it is flushed and closed before the
      // permissions change and before a child reads the file. Binary mode keeps the bytes as
      // given, including the carriage returns of the CRLF row.
      std::ofstream out(path, std::ios::binary);
      out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
      ASSERT_TRUE(out.good()) << path;
    }
    // Done only after writing, since a file without permission bits could not be opened to receive
    // its content.
    if (file.unreadable) fs::permissions(path, fs::perms::none);
  }
  std::vector<std::string> args;
  // Full paths make the runs independent of the working directory of the child.
  for (const std::string& name : c.args) args.push_back((dir.path() / name).string());

  // Same directory text as in the arguments above, so a message that repeats an argument matches
  // the expectation character for character.
  const std::string dir_text = dir.path().string();
  // Pairs each program with its own expected output, with the directory already filled in; a
  // failure row simply yields the same text twice.
  const struct {
    const char* program;
    std::string expected;
  } programs[] = {{SELECT_MID_PATH, with_dir(c.mid_out, dir_text)},
                  {SELECT_MIQ_PATH, with_dir(c.miq_out, dir_text)}};
  for (const auto& program : programs) {
    // Adds the program path to a failure report, as the checks below are shared by both runs.
    SCOPED_TRACE(program.program);
    const ChildResult run = run_program(program.program, args);
    // These are EXPECT checks, not ASSERT, so a mismatch in the first program still lets the
    // second one run and report.
    EXPECT_EQ(run.out, program.expected);
    // Must be empty for failures too: error messages belong to standard output, where the check
    // above compares them.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.status);
  }
}

// Makes one test per row, with names such as
// Cases/ProgramRun.PrintsExactlyTheExpectedLines/NoArgument, so that a single row can be selected
// with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramRun, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param_info) {
                           // Without this function gtest would number the tests, and adding a row
                           // would shift the names of those after it.
                           return param_info.param.name;
                         });

}  // namespace
