// The delimited-text and PLINK readers of the library: what they accept,
// every problem named with its place, and bit rows equal to those of a plain
// decoding, also when a large file is read in several parts at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "estimate/bit_rows.h"
#include "formats/bed_genotypes.h"
#include "formats/delimited_text.h"
#include "formats/line_reader.h"
#include "library/dataset_data.h"
#include "mrmr/mrmr.h"
#include "reference/matrix_values.h"
#include "support/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;
using Values = std::vector<std::vector<int>>;  // [feature][sample]

// GoogleTest builds a new fixture object for each test, so files of the same name in two tests do
// not meet. Within one test, writing a name again replaces the file, which the loops over cases
// rely on.
class FormatReaderTest : public ::testing::Test {
 protected:
  // Binary mode keeps "\r\n" and zero bytes as they are given. The stream is a temporary that is
  // destroyed at the end of its statement, so the bytes are flushed and the file closed before a
  // reader opens it.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string file = path(name);
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

  test_support::TempDir dir_;
};

// Goes through the public value() one sample at a time, so the comparison with the expected values
// does not depend on how the bits are packed. The result is indexed by feature first, then by
// sample, like the expected matrices.
Values values_of(const mrmr::Dataset& dataset) {
  Values values(static_cast<std::size_t>(dataset.feature_count()));
  for (int64_t f = 0; f < dataset.feature_count(); ++f) {
    for (int64_t s = 0; s < dataset.sample_count(); ++s) {
      values[static_cast<std::size_t>(f)].push_back(dataset.value(f, s) ? 1 : 0);
    }
  }
  return values;
}

// The label value of every sample.
std::vector<int64_t> labels_of(const mrmr::Dataset& dataset) {
  // A label code is an index into classes(): with classes {1, 2} the codes 0, 1, 0 give back the
  // labels 1, 2, 1.
  std::vector<int64_t> labels;
  for (int16_t code : dataset.label_codes()) {
    labels.push_back(dataset.classes()[static_cast<std::size_t>(code)]);
  }
  return labels;
}

// ---- Lines ----

// Lines split across blocks of every small size, a "\r\n" split between two
// blocks, lines longer than the block, a last line without its end; from a
// file read through, by positional reads of a range, and from memory.
TEST_F(FormatReaderTest, LinesAcrossBlockEnds) {
  // A line end takes at most one "\r" with it, so "x\r\r\n" leaves "x\r", while "\r\n" alone is an
  // empty line. The first line with its end and the last line without one are four bytes long
  // each, which the range below uses.
  const std::string text = "ab\r\n\nlonger line than a block\r\nx\r\r\n\r\nlast";
  const Strings expected = {"ab", "", "longer line than a block", "x\r", "", "last"};
  const std::string file = write("lines.txt", text);
  const int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  for (int64_t block = 1; block <= 12; ++block) {
    SCOPED_TRACE(block);
    for (int form = 0; form < 3; ++form) {
      // Form 0 reads from the current position of the descriptor, which the round before left at
      // the end of the file. Without going back to the start it would find no lines.
      ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
      // The two numbers of a source are the start and the end of the range, not a start and a
      // length: bytes 4 to size - 4 are size - 8 bytes. An end of -1 sets no limit. Form 2 has no
      // descriptor and takes its bytes from the text.
      const mrmr::detail::LineSource source =
          form == 0 ? mrmr::detail::LineSource{fd, false, 0, -1, {}}
          : form == 1
              ? mrmr::detail::LineSource{fd, true, 4, static_cast<int64_t>(text.size()) - 4, {}}
              : mrmr::detail::LineSource{-1, false, 0, -1, text};
      // The second argument is the number of the first line, here 10 instead of 1, so that a
      // reader started in the middle of a file can still give true line numbers.
      mrmr::detail::LineReader lines(source, 10, block);
      Strings got;
      std::string_view line;
      while (lines.next(line)) got.emplace_back(line);
      // The range starts at the empty line and ends before "last".
      const Strings want = form == 1 ? Strings(expected.begin() + 1, expected.end() - 1) : expected;
      EXPECT_EQ(got, want) << "form " << form;
      EXPECT_EQ(lines.line_number(), 9 + static_cast<int64_t>(want.size()));
      // Bytes are counted with their line ends, so the count reaches the full length of the source
      // though the returned lines are shorter.
      EXPECT_EQ(lines.bytes_done(), form == 1 ? static_cast<int64_t>(text.size()) - 8
                                              : static_cast<int64_t>(text.size()));
      // next() also returns false when it has to stop early, so the end of the loop does not prove
      // that the source was read through.
      EXPECT_EQ(lines.read_error(), 0);
    }
  }
  ::close(fd);
}

// A line of `longest` bytes or more before its end stops the reading, in a
// block of any size, from a file, a range of it and memory, and when it is
// the last line, without its end; the text of a pipe, held by read_all and
// read from memory, stops at the same line. The messages give its number.
TEST_F(FormatReaderTest, LinesStopAtTheLongestLine) {
  // The limit itself is already too long: five bytes pass, six do not.
  constexpr int64_t kLongest = 6;
  // The cases put the long line in the middle, at the end without a line end, and first, where no
  // line at all comes back. The lines before it are still expected, since the reader hands them
  // out before it meets the fault.
  const struct {
    std::string text;
    Strings lines;     // read before the stop
    int64_t too_long;  // number of the line too long, 0 for none
  } cases[] = {
      {"abcde\nabcde\r\nab", {"abcde", "abcde", "ab"}, 0},  // a "\r\n" end is no text
      {"abcde\nabcdef\nab\n", {"abcde"}, 2},
      {"ab\n\nabcdefgh", {"ab", ""}, 3},
      {"abcdefghijklmnopqrstuvwxyz", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string file = write("lines.txt", c.text);
    const mrmr::detail::FileDescriptor fd(::open(file.c_str(), O_RDONLY));
    ASSERT_TRUE(fd.is_open());
    const auto size = static_cast<int64_t>(c.text.size());
    // An empty message stands for a reading without a problem, so the same comparison serves the
    // good case and the bad ones.
    const std::string message =
        c.too_long == 0 ? std::string()
                        : "f.csv: line " + std::to_string(c.too_long) +
                              ": 6 bytes or more; a line must be shorter";
    // The block sizes lie on both sides of the limit of 6. In small blocks a long line has to be
    // noticed while it is put together from pieces, in large ones it can lie whole inside a block.
    for (int64_t block = 1; block <= 12; ++block) {
      for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE("block " + std::to_string(block) + ", form " + std::to_string(form));
        ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
        const mrmr::detail::LineSource source =
            form == 0   ? mrmr::detail::LineSource{fd.get(), false, 0, -1, {}}
            : form == 1 ? mrmr::detail::LineSource{fd.get(), true, 0, size, {}}
                        : mrmr::detail::LineSource{-1, false, 0, -1, c.text};
        mrmr::detail::LineReader lines(source, 1, block, kLongest);
        Strings got;
        std::string_view line;
        while (lines.next(line)) got.emplace_back(line);
        EXPECT_EQ(got, c.lines);
        EXPECT_EQ(lines.problem("f.csv"), message);
      }
    }
    // The texts are a few dozen bytes at most and fit into the buffer of a pipe, so one thread can
    // write the whole text first and read it afterwards without blocking.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const mrmr::detail::FileDescriptor reading(ends[0]);
    {
      // The writing end lives in its own scope so that it is closed before read_all starts. While
      // it stayed open, the reading end would wait for more bytes and not see the end of the
      // input.
      const mrmr::detail::FileDescriptor writing(ends[1]);
      ASSERT_EQ(::write(writing.get(), c.text.data(), c.text.size()),
                static_cast<ssize_t>(c.text.size()));
    }
    std::string held;
    std::string problem = mrmr::detail::read_all("f.csv", reading.get(), held, kLongest);
    // The long line may be found by read_all or by the reader that goes over the held text with
    // the same limit. The test accepts either, as long as the message is the same.
    if (problem.empty()) {
      mrmr::detail::LineReader lines(mrmr::detail::LineSource{-1, false, 0, -1, held}, 1,
                                     mrmr::detail::LineReader::kBlockBytes, kLongest);
      std::string_view line;
      // The lines themselves were compared above. They are only read here because the reader has
      // no problem to report until it reaches the long line.
      while (lines.next(line)) {
      }
      problem = lines.problem("f.csv");
    }
    EXPECT_EQ(problem, message);
  }
}

// ---- Delimited text ----

struct CsvCase {
  // Names the case in the trace of a failure, as the loops run many cases through the same checks.
  const char* what;
  std::string text;
  mrmr::CsvOptions options;
  Strings names;
  Values values;
  std::vector<int64_t> labels;
};

// The options of a case are the separator, the label column and the features. A separator of 0 is
// detected from the text, an empty label takes the first column, and an empty list of features
// takes the remaining columns in the order of the file.
TEST_F(FormatReaderTest, CsvFormsAndOptions) {
  // One row here is one column of the text: the lines with 0,1,1 then 1,1,0 then 0,0,1 give a = 0
  // 1 0, b = 1 1 0 and c = 1 0 1. Most cases spell this same matrix in another form.
  const Values abc = {{0, 1, 0}, {1, 1, 0}, {1, 0, 1}};
  // clang-format off
  const std::vector<CsvCase> cases = {
      {"comma", "y,a,b,c\n1,0,1,1\n2,1,1,0\n1,0,0,1\n", {}, {"a", "b", "c"}, abc, {1, 2, 1}},
      {"tab, no last line end", "y\ta\tb\tc\n1\t0\t1\t1\n2\t1\t1\t0\n1\t0\t0\t1", {}, {"a", "b", "c"}, abc, {1, 2, 1}},
      {"semicolon, CRLF", "y;a;b;c\r\n1;0;1;1\r\n2;1;1;0\r\n1;0;0;1\r\n", {}, {"a", "b", "c"}, abc, {1, 2, 1}},
      {"blanks", "  y a   b c\n1 0 1 1  \n\n   \n2\t1 1 0\n1 0 0 1\n", {}, {"a", "b", "c"}, abc, {1, 2, 1}},
      {"quotes, byte order mark, spaces, true/false",
       "\xEF\xBB\xBF\"y\",\"a, \"\"x\"\"\",b ,c\n1, false,\"1\",TRUE\n2,True,1,0\n1,0,False,1\n", {},
       {"a, \"x\"", "b", "c"}, abc, {1, 2, 1}},
      {"label by name, last column", "a,b,c,y\n0,1,1,5\n1,1,0,-3\n0,0,1,5\n", {0, "y", {}},
       {"a", "b", "c"}, abc, {5, -3, 5}},
      {"label by number", "a,y,b,c\n0,7,1,1\n1,8,1,0\n0,7,0,1\n", {0, "2", {}},
       {"a", "b", "c"}, abc, {7, 8, 7}},
      {"features by name, in the order given, others unread",
       "y,c,junk,a,b\n1,1,x,0,1\n2,0,?,1,1\n1,1,,0,0\n", {0, "", {"a", "b", "c"}},
       {"a", "b", "c"}, abc, {1, 2, 1}},
      {"integer labels as integers: 01 is 1, 10 after 9", "y,a,b,c\n10,0,1,1\n9,1,1,0\n01,0,0,1\n+1,0,0,0\n",
       {}, {"a", "b", "c"}, {{0, 1, 0, 0}, {1, 1, 0, 0}, {1, 0, 1, 0}}, {10, 9, 1, 1}},
      {"text labels as codes of their sorted texts", "y,a,b,c\ncontrol,0,1,1\ncase,1,1,0\ncontrol,0,0,1\n",
       {}, {"a", "b", "c"}, abc, {1, 0, 1}},
      {"separator given over the detected one", "y;a,x,z;b\n1;0;1\n", {';', "", {}}, {"a,x,z", "b"},
       {{0}, {1}}, {1}},
  };
  // clang-format on
  for (const CsvCase& c : cases) {
    SCOPED_TRACE(c.what);
    mrmr::Dataset dataset;
    Strings names;
    const mrmr::Status status = mrmr::read_csv(write("in.csv", c.text), c.options, dataset, names);
    ASSERT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(values_of(dataset), c.values);
    // The comparison is by label value and not by code. The labels 10, 9, 01 and +1 must come back
    // as 10, 9, 1, 1, and the texts control, case, control as 1, 0, 1 because "case" sorts first.
    EXPECT_EQ(labels_of(dataset), c.labels);
  }
}

struct BadInput {
  const char* what;
  std::string text;
  mrmr::CsvOptions options;
  std::string message;  // after "PATH: "
};

// Options of the strict reading: every feature value 0, 1, true or false.
mrmr::CsvOptions binary_only() {
  mrmr::CsvOptions options;
  options.binary_only = true;
  return options;
}

// Faults of the layout are checked with the default options, faulty values with binary_only(),
// which is what makes a 2 or a text an error. A long value is quoted up to 40 bytes and then
// "...", so a message stays short whatever the file holds.
TEST_F(FormatReaderTest, CsvProblemsNamePlaceAndLeaveTheOutputAlone) {
  // clang-format off
  const std::vector<BadInput> cases = {
      {"empty file", "", {}, "is empty: there is no header row"},
      {"blank lines only", "\n  \n\r\n", {}, "is empty: there is no header row"},
      {"header only", "y,a\n", {}, "has a header row but no samples"},
      {"one column", "y\n1\n", {}, "the header row names fewer than two columns"},
      {"value", "y,a,b\n1,0,1\n\n2,1,2\n", binary_only(), "line 4: column 3 (b): '2' is not 0, 1, true or false"},
      {"empty value", "y,a,b\n1,0,\n", {}, "line 2: column 3 (b): the value is empty"},
      {"long value cut", "y,a\n1," + std::string(60, 'x') + "\n", binary_only(),
       "line 2: column 2 (a): '" + std::string(40, 'x') + "...' is not 0, 1, true or false"},
      {"too few columns", "y,a,b\n1,0,1\n1,0\n", {}, "line 3: has 2 columns where the header row has 3"},
      {"too many columns", "y,a,b\n1,0,1,1,0\n", {}, "line 2: has 5 columns where the header row has 3"},
      {"empty label", "y,a\n,1\n", {}, "line 2: column 1 (y): the label is empty"},
      {"unclosed quote", "y,a\n1,\"0\n", {}, "line 2: column 2 (a): a quoted field is not closed on its line"},
      {"text after quote", "y,a\n1,\"0\"1\n", {}, "line 2: column 2 (a): text follows the closing quote"},
      {"unclosed quote in header", "y,\"a\n1,0\n", {},
       "line 1: column 2 of the header row: a quoted name is not closed, or text follows its closing quote"},
      {"no such label", "y,a\n1,0\n", {0, "z", {}}, "no column is named 'z'"},
      {"label number", "y,a\n1,0\n", {0, "3", {}}, "the label column 3 is outside 1 to 2"},
      {"label number 0", "y,a\n1,0\n", {0, "0", {}}, "the label column 0 is outside 1 to 2"},
      {"two columns of the name", "y,a,a\n1,0,1\n", {0, "", {"a"}}, "columns 2 and 3 are both named 'a'"},
      {"no such feature", "y,a\n1,0\n", {0, "", {"b"}}, "no column is named 'b'"},
      {"feature is label", "y,a\n1,0\n", {0, "", {"y"}}, "the feature 'y' is the label column"},
      {"feature twice", "y,a\n1,0\n", {0, "", {"a", "a"}}, "the feature 'a' is asked for twice"},
      {"bad separator", "y,a\n1,0\n", {'|', "", {}}, "the separator must be a comma, a tab, a semicolon or a space"},
  };
  // clang-format on
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = write("bad.csv", c.text);
    mrmr::Dataset dataset;
    // The outputs hold something before the read: a dataset of one feature and one sample, and one
    // name. A reader that cleared or filled them before it found the fault would be caught by the
    // checks after the call.
    ASSERT_TRUE(
        mrmr::make_dataset({"\1", mrmr::ValueType::u8, 1, 1}, std::vector<int64_t>{4}, dataset)
            .ok());
    Strings names = {"kept"};
    const mrmr::Status status = mrmr::read_csv(file, c.options, dataset, names);
    EXPECT_EQ(status.code, mrmr::Status::Code::bad_input);
    EXPECT_EQ(status.message, file + ": " + c.message);
    EXPECT_EQ(dataset.feature_count(), 1);
    EXPECT_EQ(names, Strings{"kept"});
  }
  mrmr::Dataset dataset;
  Strings names;
  // The reason after "cannot be opened" is the system's own text for a file that does not exist.
  const mrmr::Status missing = mrmr::read_csv(path("none.csv"), {}, dataset, names);
  EXPECT_EQ(missing.message, path("none.csv") + ": cannot be opened: No such file or directory");
}

TEST_F(FormatReaderTest, CsvMoreThan1600DistinctLabels) {
  std::string text = "y,a\n";
  for (int i = 0; i < 1700; ++i) {
    text += 'c';
    text += std::to_string(i);
    text += ",1\n";
  }
  const std::string file = write("many.csv", text);
  mrmr::Dataset dataset;
  Strings names;
  const mrmr::Status status = mrmr::read_csv(file, {}, dataset, names);
  EXPECT_EQ(status.message, file +
                                ": line 1602: column 1 (y): label 'c1600' is one more than the "
                                "1600 distinct labels allowed");
}

// A random matrix written as CSV, large enough to be read in several parts
// at once, against the matrix itself; then faults in two parts, of which the
// earlier one is reported.
TEST_F(FormatReaderTest, CsvInPartsEqualsTheMatrix) {
  // A row takes two bytes for each of 800 values, besides its label and line end, so 6000 rows
  // make about 9.6 MB, more than the 8 MiB asserted below.
  const std::size_t n = 6000, m = 800;
  // The seed is fixed and std::mt19937 gives the same sequence everywhere, so a failure can be
  // repeated.
  std::mt19937 random(7);
  Values expected(m, std::vector<int>(n));
  std::vector<int64_t> labels(n);
  std::string text = "label";
  for (std::size_t f = 0; f < m; ++f) {
    text += ",f";
    text += std::to_string(f);
  }
  text += "\n";
  for (std::size_t s = 0; s < n; ++s) {
    // Labels run from -2 to 2, so negative classes are read too. The remainder is cast to a signed
    // type before 2 is taken off, as an unsigned one would wrap around below 0.
    labels[s] = static_cast<int64_t>(random() % 5) - 2;
    text += std::to_string(labels[s]);
    for (std::size_t f = 0; f < m; ++f) {
      // The text is written sample by sample while the matrix is indexed by feature first, so the
      // reader has to transpose to match it.
      expected[f][s] = static_cast<int>(random() & 1);
      text += expected[f][s] != 0 ? ",1" : ",0";
    }
    text += "\n";
  }
  // Guards the purpose of the test: if someone made the matrix smaller, the file might be read as
  // a single part and the joining of parts would go untested.
  ASSERT_GT(text.size(), 8u << 20);  // at least two parts
  mrmr::Dataset dataset;
  Strings names;
  const mrmr::Status status = mrmr::read_csv(write("big.csv", text), {}, dataset, names);
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(values_of(dataset), expected);
  EXPECT_EQ(labels_of(dataset), labels);
  // Bits behind the last sample must be 0 in rows that were filled in parts too. 6000 samples
  // leave a partly used word, as 6000 = 93 * 64 + 48.
  EXPECT_EQ(
      reference::rows_with_padding_set(mrmr::detail::DatasetAccess::data(dataset).engine.features),
      0);
  ASSERT_EQ(names.size(), m);
  EXPECT_EQ(names[m - 1], "f799");

  // Line of sample s is s + 2; the value of feature f is at column f + 2.
  auto spoil = [&text](int sample, int feature) {
    std::size_t at = 0;
    for (int line = 0; line <= sample; ++line) at = text.find('\n', at) + 1;
    for (int f = 0; f <= feature; ++f) at = text.find(',', at) + 1;
    // One byte replaces one byte, so the file keeps its size and its lines their places, and a
    // second call finds its value as the first did.
    text[at] = '7';
  };
  spoil(5500, 3);
  spoil(4000, 9);
  const std::string file = write("spoilt.csv", text);
  const mrmr::Status spoilt = mrmr::read_csv(file, binary_only(), dataset, names);
  EXPECT_EQ(spoilt.message, file + ": line 4002: column 11 (f9): '7' is not 0, 1, true or false");
}

// The block stage alone: the rows of a block of the features, every value
// of the file still checked, so that a fault outside the block is the one
// the whole read reports.
TEST_F(FormatReaderTest, CsvBlockStageFillsTheRowsOfItsBlock) {
  // The good file has three samples and the features a to d. The fault of the bad one is in d,
  // while the block below holds b and c.
  const std::string good = write("block.csv", "y,a,b,c,d\n1,0,1,1,0\n2,1,1,0,1\n1,0,0,1,1\n");
  const std::string bad = write("bad_block.csv", "y,a,b,c,d\n1,0,1,1,0\n2,1,1,0,x\n");
  // An empty progress callback: the stage needs a ticker, but nobody listens to it here.
  const mrmr::ReadProgress none;
  for (const std::string& file : {good, bad}) {
    mrmr::detail::ProgressTicker ticker(none, 0);
    mrmr::detail::DelimitedText text(file, binary_only(), 2, ticker);
    int64_t samples = 0, features = 0;
    // open() comes first because it finds the number of samples and features, and the block cannot
    // be allocated without the number of samples.
    ASSERT_EQ(text.open(samples, features), "");
    EXPECT_EQ(features, 4);
    mrmr::detail::Dataset block;
    // Two rows are allocated, and it is this size of the output that sets how many features the
    // block takes.
    ASSERT_TRUE(mrmr::detail::allocate_dataset(block, samples, 2));
    // The block starts at feature 1, counted from 0 without the label column, so its two rows are
    // b and c. The last argument is the number of features in the whole file, four.
    const std::string error = text.fill(block.features, 1, features);
    if (file == bad) {
      EXPECT_EQ(error, file + ": line 3: column 5 (d): 'x' is not 0, 1, true or false");
      continue;
    }
    ASSERT_EQ(error, "");
    const Values want = {{1, 1, 0}, {1, 0, 1}};  // b and c
    for (int64_t r = 0; r < 2; ++r) {
      for (int64_t s = 0; s < samples; ++s) {
        EXPECT_EQ(mrmr::detail::sample_value(block.features.row(r), s) ? 1 : 0,
                  want[static_cast<std::size_t>(r)][static_cast<std::size_t>(s)]);
      }
    }
    std::vector<int64_t> classes;
    // The labels are coded by a separate call after the rows are filled. It writes a code for each
    // sample into the dataset and the label values, in rising order, into classes.
    ASSERT_EQ(text.code_labels(block.labels.get(), classes), "");
    EXPECT_EQ(classes, (std::vector<int64_t>{1, 2}));
    // The names cover the four features of the file, not just the two whose rows were filled.
    EXPECT_EQ(text.take_feature_names(), (Strings{"a", "b", "c", "d"}));
  }
}

// A file that cannot be read twice (a pipe) is read as well.
TEST_F(FormatReaderTest, CsvFromAPipe) {
  const std::string fifo = path("pipe.csv");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a named pipe for writing waits until someone opens it for reading, so the writer needs
  // a thread of its own. In the test's thread it would block before read_csv is called.
  std::thread writer([&fifo] { std::ofstream(fifo) << "y,a,b\n0,1,0\n1,1,1\n"; });
  mrmr::Dataset dataset;
  Strings names;
  const mrmr::Status status = mrmr::read_csv(fifo, {}, dataset, names);
  // Joined before the status is checked: a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the whole program.
  writer.join();
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(values_of(dataset), (Values{{1, 1}, {0, 1}}));
}

// A stop flag set from another thread ends every reader while it waits for
// a pipe whose writer stalls, or for a pipe's writer to come, and a regular
// file's read before its first block: Status::Code::stopped, the output
// left as it was.
TEST_F(FormatReaderTest, AStopFlagEndsTheRead) {
  // The regular files of the fileset are complete: two samples in the .fam and a .bed of one
  // marker. The .bim, made as a pipe below, is then the file that holds up the read.
  const std::string plink = path("set");
  write("set.fam", "F1 I1 0 0 1 1\nF2 I2 0 0 1 2\n");
  // The length is given because the last byte is 0, at which a string built from the bare literal
  // would end.
  write("set.bed", std::string("\x6c\x1b\x01\x00", 4));
  write("labels.txt", "2 64\n0 1\n");
  struct Case {
    std::string pipe;  // the file that is a pipe, or "" for none
    std::string head;  // what the writer writes before it stalls; "": no writer comes
    std::function<mrmr::Status(mrmr::Dataset&, const mrmr::StopFlag*)> read;
  };
  Strings names;
  // The returned function is called long after this one has returned, when the string bound to
  // `file` is gone, so it keeps its own copy. The fixture and `names` outlive it and are taken by
  // reference.
  const auto csv = [&](const std::string& file) {
    return [&, file](mrmr::Dataset& out, const mrmr::StopFlag* stop) {
      mrmr::CsvOptions options;
      options.stop = stop;
      return mrmr::read_csv(path(file), options, out, names);
    };
  };
  write("whole.csv", "y,a\n0,1\n1,0\n");
  const std::vector<Case> cases = {
      {"pipe.csv", "y,a,b\n0,1,0\n", csv("pipe.csv")},
      {"set.bim", "1 rs1 0 1 A G\n",
       [&](mrmr::Dataset& out, const mrmr::StopFlag* stop) {
         mrmr::PlinkOptions options;
         options.stop = stop;
         return mrmr::read_plink(plink, options, out, names);
       }},
      {"text.txt", "2 3\n0 1\n1 0",
       [&](mrmr::Dataset& out, const mrmr::StopFlag* stop) {
         return mrmr::load_dataset(path("text.txt"), "", out, stop);
       }},
      {"packed.bin", "\x55\x55\x55",
       [&](mrmr::Dataset& out, const mrmr::StopFlag* stop) {
         return mrmr::load_dataset(path("labels.txt"), path("packed.bin"), out, stop);
       }},
      {"lonely.csv", "", csv("lonely.csv")},
      {"", "", csv("whole.csv")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pipe.empty() ? "a regular file" : c.pipe);
    mrmr::Dataset dataset;
    // For the regular file the flag is set from the start. The file is tiny and would be read
    // through long before the stopper thread wakes, and the read would then succeed.
    mrmr::StopFlag stop{c.pipe.empty()};
    std::atomic<bool> returned{false};
    std::thread writer;
    if (!c.pipe.empty()) {
      ASSERT_EQ(::mkfifo(path(c.pipe).c_str(), 0600), 0);
    }
    // With no head there is no writer, and the read is held up while it waits for someone to open
    // the other end of the pipe.
    if (!c.head.empty()) {
      writer = std::thread([&] {
        // This open waits until the reader has opened its end. After writing the head the thread
        // keeps the descriptor open until `returned` is set, because closing it would give the
        // reader an end of file instead of a stall.
        const int fd = ::open(path(c.pipe).c_str(), O_WRONLY);
        if (fd < 0) return;
        EXPECT_EQ(::write(fd, c.head.data(), c.head.size()), static_cast<ssize_t>(c.head.size()));
        while (!returned) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::close(fd);
      });
    }
    // The delay of 50 ms gives the read time to get into its wait, so the flag has to wake a
    // reader that is already blocked. In the case of the regular file the second setting changes
    // nothing.
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      stop = true;
    });
    const mrmr::Status status = c.read(dataset, &stop);
    // Has to come before the writer is joined, since the writer loops until it sees this flag. The
    // other order would hang the test.
    returned = true;
    stopper.join();
    if (writer.joinable()) writer.join();
    EXPECT_EQ(status.code, mrmr::Status::Code::stopped) << status.message;
    // The dataset was empty before the call, so no features means that nothing of the part already
    // read got into it.
    EXPECT_EQ(dataset.feature_count(), 0);
  }
}

TEST_F(FormatReaderTest, ProgressEndsAtTheTotal) {
  std::string text = "y,a\n";
  for (int i = 0; i < 1000; ++i) text += "1,0\n";
  mrmr::Dataset dataset;
  Strings names;
  std::vector<std::pair<int64_t, int64_t>> calls;
  ASSERT_TRUE(
      mrmr::read_csv(write("p.csv", text), {}, dataset, names,
                     [&calls](int64_t done, int64_t total) { calls.emplace_back(done, total); })
          .ok());
  // Stops the test here if there were no calls, since back() on an empty vector is undefined.
  ASSERT_FALSE(calls.empty());
  // The text has 4 + 1000 * 4 = 4004 bytes, so the last call must be (4004, 4004). How many calls
  // come before it is left open.
  EXPECT_EQ(calls.back(),
            std::make_pair(static_cast<int64_t>(text.size()), static_cast<int64_t>(text.size())));
}

// ---- PLINK filesets ----

// Genotype codes of the .bed file: 0 (00) two copies of the first allele,
// 1 (01) missing, 2 (10) heterozygous, 3 (11) two copies of the second.
using Codes = std::vector<std::vector<int>>;  // [marker][sample]

// Packs four samples into a byte, the first in the lowest two bits: the codes 0, 2, 3, 0 give 0 +
// 2 * 4 + 3 * 16 + 0 = 56, or 0x38. A marker begins on a new byte, so 7 samples take two bytes and
// the unused top bits of the second stay 0.
std::string bed_bytes(const Codes& codes, std::size_t samples) {
  std::string bytes = "\x6c\x1b\x01";
  for (const std::vector<int>& marker : codes) {
    for (std::size_t s = 0; s < samples; s += 4) {
      int byte = 0;
      for (std::size_t j = 0; j < 4 && s + j < samples; ++j) byte |= marker[s + j] << (2 * j);
      bytes += static_cast<char>(byte);
    }
  }
  return bytes;
}

// The features of the codes, plainly: those of the samples in `kept`.
Values encoded(const Codes& codes, mrmr::GenotypeEncoding encoding,
               const std::vector<std::size_t>& kept) {
  Values values;
  for (const std::vector<int>& marker : codes) {
    std::vector<int> first, second;
    for (std::size_t s : kept) {
      // A missing call, code 1, matches none of the tests below and becomes 0 in each encoding.
      // That is what the reader is expected to give with MissingGenotypes::zero.
      const int code = marker[s];
      switch (encoding) {
        case mrmr::GenotypeEncoding::dominant:
          // Having at least one copy of the first allele counts, so the codes 0, 2, 3 give 1, 1,
          // 0.
          first.push_back(code == 0 || code == 2);
          break;
        case mrmr::GenotypeEncoding::recessive:
          first.push_back(code == 0);
          break;
        case mrmr::GenotypeEncoding::het:
          first.push_back(code == 2);
          break;
        case mrmr::GenotypeEncoding::genotype:
        case mrmr::GenotypeEncoding::additive:
          first.push_back(code == 2);
          second.push_back(code == 0);
          break;
      }
    }
    values.push_back(first);
    // The genotype encoding makes two features of a marker, heterozygous first and then two copies
    // of the first allele, the order of the names rs1:het and rs1:hom.
    if (encoding == mrmr::GenotypeEncoding::genotype) values.push_back(second);
  }
  return values;
}

class PlinkTest : public FormatReaderTest {
 protected:
  // Writes PREFIX.fam (phenotypes as given), .bim (markers rs1 ...) and .bed.
  std::string write_fileset(const std::vector<std::string>& phenotypes, const Codes& codes,
                            const std::string& name = "set") {
    // Names are numbered from 1 while the vectors are indexed from 0: the sample at index 1 is F2
    // I2 and the marker at index 2 is rs3. The expected messages below use these names.
    std::ostringstream fam, bim;
    for (std::size_t s = 0; s < phenotypes.size(); ++s) {
      fam << 'F' << s + 1 << " I" << s + 1 << " 0 0 1 " << phenotypes[s] << '\n';
    }
    // The .bim fields are separated by tabs and the .fam fields by spaces, so the filesets
    // exercise both.
    for (std::size_t m = 0; m < codes.size(); ++m) {
      bim << "1\trs" << m + 1 << "\t0\t" << 100 * m << "\tA\tG\n";
    }
    write(name + ".fam", fam.str());
    write(name + ".bim", bim.str());
    // The number of phenotypes sets the number of samples, so each marker in `codes` must have at
    // least that many codes. bed_bytes does not check this.
    write(name + ".bed", bed_bytes(codes, phenotypes.size()));
    return path(name);
  }
};

TEST_F(PlinkTest, EveryEncodingMissingPhenotypesAndMissingGenotypes) {
  // 7 samples (not a whole byte), two without a phenotype; marker 2 has a
  // missing call in a sample that is left out, marker 3 in one that is kept.
  const std::vector<std::string> phenotypes = {"1", "2", "-9", "2", "0", "1", "3"};
  const Codes codes = {{0, 2, 3, 0, 2, 3, 2}, {3, 3, 1, 2, 0, 0, 0}, {2, 1, 0, 3, 0, 2, 3}};
  // Indexes 2 and 4 are left out, whose phenotypes -9 and 0 both mean missing. The five samples
  // kept move together, so file sample 3 becomes sample 2 of the dataset.
  const std::vector<std::size_t> kept = {0, 1, 3, 5, 6};
  const std::string prefix = write_fileset(phenotypes, codes);
  using mrmr::GenotypeEncoding;
  for (GenotypeEncoding encoding : {GenotypeEncoding::dominant, GenotypeEncoding::recessive,
                                    GenotypeEncoding::het, GenotypeEncoding::genotype}) {
    SCOPED_TRACE(static_cast<int>(encoding));
    mrmr::Dataset dataset;
    Strings names;
    mrmr::ReadReport report;
    mrmr::PlinkOptions options{encoding, mrmr::MissingGenotypes::zero, ""};
    mrmr::Status status = mrmr::read_plink(prefix, options, dataset, names, &report);
    ASSERT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(values_of(dataset), encoded(codes, encoding, kept));
    EXPECT_EQ(labels_of(dataset), (std::vector<int64_t>{1, 2, 2, 1, 3}));
    EXPECT_EQ(report.samples_without_phenotype, 2);
    // The fileset has two missing calls, but the one of marker 2 belongs to a sample that is left
    // out and does not count.
    EXPECT_EQ(report.missing_genotypes, 1);
    EXPECT_EQ(report.dropped_markers, 0);
    if (encoding == GenotypeEncoding::genotype) {
      EXPECT_EQ(names, (Strings{"rs1:het", "rs1:hom", "rs2:het", "rs2:hom", "rs3:het", "rs3:hom"}));
    } else {
      EXPECT_EQ(names, (Strings{"rs1", "rs2", "rs3"}));
    }

    // The same dataset, names and report are used again, so this also checks that a read replaces
    // what they held and does not add to it.
    options.missing = mrmr::MissingGenotypes::drop_marker;
    status = mrmr::read_plink(prefix, options, dataset, names, &report);
    ASSERT_TRUE(status.ok()) << status.message;
    // Marker 3 goes, for its missing call in a sample that is kept. Marker 2 stays, because its
    // missing call is in a sample without a phenotype.
    Values expected = encoded({codes[0], codes[1]}, encoding, kept);
    EXPECT_EQ(values_of(dataset), expected);
    EXPECT_EQ(names.size(), expected.size());
    EXPECT_EQ(report.dropped_markers, 1);
    // The call that caused the marker to be dropped is still counted, and the count starts anew
    // with the second read.
    EXPECT_EQ(report.missing_genotypes, 1);

    options.missing = mrmr::MissingGenotypes::error;
    status = mrmr::read_plink(prefix, options, dataset, names, &report);
    // The place is given as in the files: "2 of 7" counts the samples of the .fam, with those left
    // out, and "3 of 3" the markers of the .bim.
    EXPECT_EQ(status.message,
              prefix + ".bed: marker rs3 (3 of 3), sample F2 I2 (2 of 7): the genotype is missing");
  }
}

TEST_F(PlinkTest, PhenotypesFromAFile) {
  // The phenotypes in the .fam are all 1, so the labels 5 and 7 expected below can only come from
  // the other file.
  const std::string prefix = write_fileset({"1", "1", "1", "1"}, {{0, 2, 3, 2}});
  // A header, a sample that the fileset does not have, one left out (I3),
  // one missing (I4).
  const std::string pheno =
      write("pheno.txt", "FID IID trait\nF2 I2 7\nF9 I9 1\nF1 I1 5\nF4 I4 -9\n");
  mrmr::Dataset dataset;
  Strings names;
  mrmr::ReadReport report;
  const mrmr::Status status =
      mrmr::read_plink(prefix, {mrmr::GenotypeEncoding::het, mrmr::MissingGenotypes::error, pheno},
                       dataset, names, &report);
  ASSERT_TRUE(status.ok()) << status.message;
  // The order is that of the .fam: I1 with 5 comes before I2 with 7, though the phenotype file
  // lists I2 first.
  EXPECT_EQ(labels_of(dataset), (std::vector<int64_t>{5, 7}));
  // The codes of the two samples kept are 0 and 2, and the het encoding sets the bit for 2 only.
  EXPECT_EQ(values_of(dataset), (Values{{0, 1}}));
  // I3 has no line in the file and I4 has -9, and both count. F9 I9, which is not in the fileset,
  // does not.
  EXPECT_EQ(report.samples_without_phenotype, 2);
}

// The block stage alone: a block that starts and ends inside a marker (two
// features a marker) holds those rows of the whole read.
TEST_F(PlinkTest, BlockStageFillsTheRowsOfItsBlock) {
  const std::vector<std::string> phenotypes = {"1", "2", "0", "2", "1"};
  const Codes codes = {{0, 2, 3, 0, 2}, {3, 3, 1, 2, 0}, {2, 0, 0, 3, 0}, {0, 0, 2, 2, 3}};
  const std::string prefix = write_fileset(phenotypes, codes);
  // Four markers with two features each make eight rows, of the four samples that are kept.
  const Values whole = encoded(codes, mrmr::GenotypeEncoding::genotype, {0, 1, 3, 4});
  // The stage works on a descriptor that is already open, so the test opens the file itself and
  // closes it at the end.
  const int fd = ::open((prefix + ".bed").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::string bed_path = prefix + ".bed";
  const Strings markers = {"rs1", "rs2", "rs3", "rs4"};
  const Strings samples = {"F1 I1", "F2 I2", "F3 I3", "F4 I4", "F5 I5"};
  // Index 2 is the sample whose phenotype is 0. The block stage is handed this choice ready made
  // and does not read the .fam.
  const std::vector<int32_t> kept = {0, 1, 3, 4};
  // The indexes of the markers to take from the .bed, here all four, as none is dropped.
  const std::vector<int64_t> read = {0, 1, 2, 3};
  const mrmr::detail::BedLayout layout{bed_path,
                                       fd,
                                       markers,
                                       samples,
                                       kept,
                                       read,
                                       mrmr::GenotypeEncoding::genotype,
                                       mrmr::MissingGenotypes::error};
  const mrmr::ReadProgress none;
  mrmr::detail::ProgressTicker ticker(none, 0);
  mrmr::detail::Dataset block;
  // Four samples and five features: the samples come first in this call, and the number of
  // features is the size of the block.
  ASSERT_TRUE(mrmr::detail::allocate_dataset(block, 4, 5));
  mrmr::detail::BedGenotypes stage(layout, 2, ticker);
  // From feature 1 of eight, the five rows are rs1:hom, rs2:het, rs2:hom, rs3:het and rs3:hom. The
  // first marker gives just its second feature, so the stage cannot assume that a block begins
  // with a marker.
  ASSERT_EQ(stage.fill(block.features, 1, 8), "");
  for (int64_t r = 0; r < 5; ++r) {
    for (int64_t s = 0; s < 4; ++s) {
      // Row 0 of the block is feature 1 of the whole, hence r + 1.
      EXPECT_EQ(mrmr::detail::sample_value(block.features.row(r), s) ? 1 : 0,
                whole[static_cast<std::size_t>(r + 1)][static_cast<std::size_t>(s)])
          << "row " << r << ", sample " << s;
    }
  }
  EXPECT_EQ(reference::rows_with_padding_set(block.features), 0);
  // The missing call of rs2 is in a sample left out.
  EXPECT_EQ(stage.missing_genotypes(), 0);
  ::close(fd);
}

// The texts of one fileset with a single fault in most cases, the other files being the good ones
// below. The message goes on from the prefix and so begins with the extension, except for faults
// in the phenotype file.
struct BadFileset {
  const char* what;
  std::string fam, bim, bed, pheno;  // pheno: empty for none
  std::string message;               // after the prefix
};

TEST_F(PlinkTest, ProblemsNameTheFileAndPlace) {
  const std::string fam = "F1 I1 0 0 1 1\nF2 I2 0 0 1 2\n";
  const std::string bim = "1 rs1 0 1 A G\n1 rs2 0 2 A G\n";
  // Two markers of two samples: 0x0b holds the codes 3 and 2, and 0x08 the codes 0 and 2, so no
  // call is missing. With the three leading bytes this makes the 5 bytes that the messages on the
  // size speak of.
  const std::string bed = std::string("\x6c\x1b\x01", 3) + std::string("\x0b\x08", 2);
  // clang-format off
  const std::vector<BadFileset> cases = {
      {"fam fields", "F1 I1 0 0 1\n", bim, bed, "",
       ".fam: line 1: has 5 fields; a sample's line has 6 (FID IID father mother sex phenotype)"},
      {"phenotype", fam + "F3 I3 0 0 1 1.5\n", bim, bed, "",
       ".fam: line 3: the phenotype 1.5 of sample F3 I3 is not an integer class (nor 0, -9 or NA for missing)"},
      {"no phenotype", "F1 I1 0 0 1 -9\nF2 I2 0 0 1 0\n", bim, bed, "",
       ".fam: no sample has a phenotype (0, -9 and NA are missing)"},
      {"empty fam", "\n", bim, bed, "", ".fam: has no samples"},
      {"bim fields", fam, "1 rs1 0 1 A G\n\n1 rs2 0 2 A\n", bed, "",
       ".bim: line 3: has 5 fields, not 6 (chromosome name position-cM position allele1 allele2)"},
      {"empty bim", fam, "", bed, "", ".bim: has no markers"},
      {"magic", fam, bim, "\x6c\x1c\x01\x0b\x08", "", ".bed: is not a PLINK 1 .bed file (its first bytes are not 6c 1b)"},
      {"sample-major", fam, bim, std::string("\x6c\x1b\x00\x0b\x08", 5), "",
       ".bed: is in sample-major mode; only SNP-major .bed files (third byte 01) are read"},
      {"short", fam, bim, bed.substr(0, 4), "",
       ".bed: too short: 2 markers of 2 samples need 5 bytes, the file has 4"},
      {"long", fam, bim, bed + "x", "", ".bed: too long: 2 markers of 2 samples need 5 bytes, the file has 6"},
      {"pheno fields", fam, bim, bed, "F1 I1\n", "pheno.txt: line 1: has 2 fields, not 3 (FID IID value)"},
      {"pheno twice", fam, bim, bed, "F1 I1 1\nF1 I1 2\n",
       "pheno.txt: line 2: sample F1 I1 has a phenotype on line 1 already"},
      {"missing genotype, dropping every marker", fam, bim, std::string("\x6c\x1b\x01\x01\x04", 5), "",
       ".bed: every marker has a missing genotype, so none is left"},
  };
  // clang-format on
  for (const BadFileset& c : cases) {
    SCOPED_TRACE(c.what);
    write("bad.fam", c.fam);
    write("bad.bim", c.bim);
    write("bad.bed", c.bed);
    mrmr::PlinkOptions options;
    // The option is chosen by the word "dropping" in the name of the case, so renaming that case
    // would change what it tests. Its bytes 0x01 and 0x04 give the first marker a missing call in
    // sample 1 and the second in sample 2.
    if (std::string(c.what).find("dropping") != std::string::npos) {
      options.missing = mrmr::MissingGenotypes::drop_marker;
    }
    // Without a text the path stays empty and the phenotypes are taken from the .fam.
    if (!c.pheno.empty()) options.pheno_path = write("pheno.txt", c.pheno);
    mrmr::Dataset dataset;
    Strings names = {"kept"};
    const mrmr::Status status = mrmr::read_plink(path("bad"), options, dataset, names);
    EXPECT_EQ(status.code, mrmr::Status::Code::bad_input);
    // Joining an empty name to a path adds the separator, so path("") is the directory with its
    // final slash and can be followed by "pheno.txt: ...".
    const std::string where = c.message.starts_with("pheno") ? path("") : path("bad");
    EXPECT_EQ(status.message, where + c.message);
    EXPECT_EQ(names, Strings{"kept"});
  }
  mrmr::Dataset dataset;
  Strings names;
  // With none of the three files present, the .fam is the one named.
  const mrmr::Status none = mrmr::read_plink(path("none"), {}, dataset, names);
  EXPECT_EQ(none.message, path("none") + ".fam: cannot be opened: No such file or directory");
}

// A fileset large enough to be read in several parts at once, with samples
// left out (so every row is gathered) and without, against plain decoding;
// then missing calls in two parts, of which the earlier one is reported.
TEST_F(PlinkTest, LargeFilesetInPartsEqualsPlainDecoding) {
  // 1001 samples take 251 bytes a marker, and 34000 markers then 8,534,000 bytes.
  const std::size_t n = 1001, markers = 34000;  // about 8.5 MB of genotypes
  std::mt19937 random(11);
  Codes codes(markers, std::vector<int>(n));
  for (auto& marker : codes) {
    for (int& code : marker) {
      code = static_cast<int>(random() % 4);
      if (code == 1) code = 3;  // no missing calls
    }
  }
  const mrmr::PlinkOptions options{mrmr::GenotypeEncoding::genotype, mrmr::MissingGenotypes::error,
                                   ""};
  for (bool leave_out : {false, true}) {
    SCOPED_TRACE(leave_out);
    std::vector<std::string> phenotypes;
    std::vector<std::size_t> kept;
    for (std::size_t s = 0; s < n; ++s) {
      // Leaves out 334 of the 1001 samples and keeps 667. Neither 1001 nor 667 is a multiple of
      // 64, so the last word of a row is partly used in both rounds.
      const bool out = leave_out && s % 3 == 1;
      phenotypes.push_back(out ? "-9" : std::to_string(1 + s % 2));
      if (!out) kept.push_back(s);
    }
    const std::string prefix = write_fileset(phenotypes, codes, "large");
    mrmr::Dataset dataset;
    Strings names;
    const mrmr::Status status = mrmr::read_plink(prefix, options, dataset, names);
    ASSERT_TRUE(status.ok()) << status.message;
    ASSERT_EQ(dataset.feature_count(), static_cast<int64_t>(2 * markers));
    ASSERT_EQ(dataset.sample_count(), static_cast<int64_t>(kept.size()));
    // Mismatches are counted and checked once: there are about 68 million values in the first
    // round, and an EXPECT for each would be slow and could flood the output.
    int64_t wrong = 0;
    for (std::size_t m = 0; m < markers; ++m) {
      for (std::size_t j = 0; j < kept.size(); ++j) {
        const int code = codes[m][kept[j]];
        // Marker m gives the features 2m, heterozygous, and 2m + 1, two copies of the first
        // allele.
        const auto f = static_cast<int64_t>(2 * m);
        const auto s = static_cast<int64_t>(j);
        wrong += dataset.value(f, s) != (code == 2) || dataset.value(f + 1, s) != (code == 0);
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(reference::rows_with_padding_set(
                  mrmr::detail::DatasetAccess::data(dataset).engine.features),
              0);
  }
  // The call further down the file is marker rs30001. The message must name rs16001 even if the
  // part with the later marker is done first.
  codes[30000][5] = 1;
  codes[16000][9] = 1;
  // With a phenotype for each sample none is left out, so both missing calls count and sample
  // index 9 is F10 I10, the tenth of 1001.
  const std::string prefix = write_fileset(std::vector<std::string>(n, "1"), codes, "missing");
  mrmr::Dataset dataset;
  Strings names;
  EXPECT_EQ(mrmr::read_plink(prefix, options, dataset, names).message,
            prefix +
                ".bed: marker rs16001 (16001 of 34000), sample F10 I10 (10 of 1001): the genotype "
                "is missing");
}

}  // namespace
