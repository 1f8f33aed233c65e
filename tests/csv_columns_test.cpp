// Columns of delimited text as features of their kinds: binary, categorical
// (level order), measured (quantile, uniform and sigma cut points, ties),
// constant columns, missing values in each mode, the label rules and row
// names; a file read in parts against each column binned alone.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "estimate/feature_levels.h"
#include "formats/csv_fields.h"
#include "library/dataset_data.h"
#include "mrmr/mrmr.h"
#include "support/temp_dir.h"

namespace {

using Codes = std::vector<std::vector<int>>;  // [feature][sample]
using Strings = std::vector<std::string>;

// The returned reference points into the data that the dataset holds, so the dataset must outlive
// each use of it. The helpers below read through it at once and keep nothing.
const mrmr::detail::Dataset& engine(const mrmr::Dataset& dataset) {
  return mrmr::detail::DatasetAccess::data(dataset).engine;
}

// Reads each code singly through feature_code rather than from the storage, so the same comparison
// works for a binary dataset and for one with leveled features.
Codes codes_of(const mrmr::Dataset& dataset) {
  const auto& data = engine(dataset);
  Codes codes(static_cast<std::size_t>(data.feature_count));
  for (int64_t f = 0; f < data.feature_count; ++f) {
    for (int64_t s = 0; s < data.sample_count; ++s) {
      codes[static_cast<std::size_t>(f)].push_back(mrmr::detail::feature_code(data, f, s));
    }
  }
  return codes;
}

// Under MissingValues::level the count includes the level of the missing values: a 0/1 column with
// gaps gives 3.
std::vector<int> levels_of(const mrmr::Dataset& dataset) {
  std::vector<int> levels;
  for (int64_t f = 0; f < dataset.feature_count(); ++f) {
    levels.push_back(mrmr::detail::feature_levels(engine(dataset), f));
  }
  return levels;
}

// Widens the int16_t codes to int so that the result compares directly with the expected vectors.
std::vector<int> labels_of(const mrmr::Dataset& dataset) {
  std::vector<int> labels;
  for (const int16_t code : dataset.label_codes()) labels.push_back(code);
  return labels;
}

class CsvColumns : public ::testing::Test {
 protected:
  // The temporary stream is destroyed at the end of its statement, which flushes and closes it, so
  // the file is complete when the path is returned. Binary mode keeps each "\n" as one byte on
  // every platform. Each call overwrites the same data.csv, so a case must be read before the next
  // one is written.
  std::string write(const std::string& bytes) {
    const std::string file = (dir_.path() / "data.csv").string();
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  // GoogleTest builds a new fixture for each test, so tests don't see one another's data.csv; the
  // cases looped over inside one test do share it.
  test_support::TempDir dir_;
};

// The case tables fill this aggregate by position and leave off trailing fields that keep their
// defaults. The order of the fields is therefore part of every table row: a new field belongs at
// the end, or existing rows would set the wrong one.
struct Options {
  mrmr::Discretize discretize = mrmr::Discretize::quantile;
  int32_t bins = 5;
  mrmr::MissingValues missing = mrmr::MissingValues::error;
  Strings categorical = {};
  Strings measured = {};
  std::string label = "";
  bool drop_labels = false;
  double sigma = 1;
};

// Spreads the flat fields over the nested CsvOptions: discretize, bins, sigma and the two name
// lists' neighbours land where read_csv expects them, and the flag drop_labels becomes one of two
// MissingLabels values.
mrmr::CsvOptions csv_options(const Options& o) {
  mrmr::CsvOptions options;
  options.bins.discretize = o.discretize;
  options.bins.bins = o.bins;
  options.missing = o.missing;
  options.bins.sigma = o.sigma;
  options.categorical = o.categorical;
  options.measured = o.measured;
  options.label = o.label;
  options.missing_labels = o.drop_labels ? mrmr::MissingLabels::drop : mrmr::MissingLabels::error;
  return options;
}

// One file that must be read, with everything expected of it. Names, levels and codes cover the
// features that are kept, and codes and labels the samples that are kept: a dropped feature has no
// row in codes, and a dropped sample no entry in any row.
struct GoodCase {
  std::string what;
  std::string text;
  Options options;
  Strings names;
  std::vector<int> levels;
  Codes codes;
  std::vector<int> labels;
  // What the report counts: binary, categorical, measured features; missing
  // values; features left out; samples left out; the label column.
  std::vector<int64_t> counts;
};

// Cut points are values of the column, and a value equal to a cut goes to the bin above. In the
// quantile case ten values go into 5 bins, so the candidates are the sorted values at places 2, 4,
// 6 and 8 from 0: 1, 2, 4 and 6. The cut at 1 is the minimum and would leave an empty bin below
// it, so 2, 4 and 6 remain and give 4 levels: 1 is coded 0, 2 and 3 are 1, 4 and 5 are 2, 6 and 7
// are 3.
TEST_F(CsvColumns, KindsLevelsBinsAndMissingValues) {
  using mrmr::Discretize;
  using mrmr::MissingValues;
  // clang-format off
  const std::vector<GoodCase> cases = {
      {"every kind: 0/1, true/false and 0.0/1.0 binary; texts in byte order; integers in "
       "numeric order; reals cut into equal-frequency bins",
       "y,b,t,f,c,i,m\n"
       "0,1,TRUE,1.0,red,10,0.5\n1,0,false,0.0,green,9,1.5\n0,1,True,0.0,blue,-1,2.5\n"
       "1,0,false,1.0,red,10,3.5\n0,0,true,0.0,Blue,9,4.5\n",
       {}, {"b", "t", "f", "c", "i", "m"}, {2, 2, 2, 4, 3, 5},
       {{1, 0, 1, 0, 0}, {1, 0, 1, 0, 1}, {1, 0, 0, 1, 0}, {3, 2, 1, 3, 0}, {2, 1, 0, 2, 1},
        {0, 1, 2, 3, 4}},
       {0, 1, 0, 1, 0}, {3, 2, 1, 0, 0, 0, 1}},
      {"quantile: equal values share a bin, a cut at the minimum is none",
       "y,m\n0,1.0\n1,1.0\n0,1.0\n1,1.0\n0,2.0\n1,3.0\n0,4.0\n1,5.0\n0,6.0\n1,7.0\n",
       {}, {"m"}, {4}, {{0, 0, 0, 0, 1, 1, 2, 2, 3, 3}}, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
       {0, 0, 1, 0, 0, 0, 1}},
      {"uniform: equal widths from the minimum to the maximum, empty bins kept",
       "y,m\n0,0.0\n1,1.5\n0,2.5\n1,10.0\n", {Discretize::uniform, 4}, {"m"}, {4},
       {{0, 0, 1, 3}}, {0, 1, 0, 1}, {0, 0, 1, 0, 0, 0, 1}},
      {"sigma: below, within and from one standard deviation (n - 1) about the mean",
       "y,m\n0,0.5\n1,1.5\n0,2.5\n1,3.5\n0,4.5\n", {Discretize::sigma}, {"m"}, {3},
       {{0, 1, 1, 1, 2}}, {0, 1, 0, 1, 0}, {0, 0, 1, 0, 0, 0, 1}},
      {"sigma 0.5", "y,m\n0,0.5\n1,1.5\n0,2.5\n1,3.5\n0,4.5\n",
       {Discretize::sigma, 5, MissingValues::error, {}, {}, "", false, 0.5}, {"m"}, {3},
       {{0, 0, 1, 2, 2}}, {0, 1, 0, 1, 0}, {0, 0, 1, 0, 0, 0, 1}},
      {"a constant column of reals, of integers and of texts: one level",
       "y,m,i,t,b,c\n0,2.5,7,x,1,p\n1,2.5,7,x,2,q\n0,2.5,7,x,1,r\n", {},
       {"m", "i", "t", "b", "c"}, {1, 1, 1, 2, 3},
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 2}}, {0, 1, 0}, {0, 4, 1, 0, 0, 0, 1}},
      {"numbers among texts are the texts of their values",
       "y,c\n0,1.50\n1,abc\n0,2\n1,1.5\n", {}, {"c"}, {3}, {{0, 2, 1, 0}}, {0, 1, 0, 1},
       {0, 1, 0, 0, 0, 0, 1}},
      {"given kinds: reals as categories, integers measured",
       "y,r,i\n0,0.5,1\n1,1.5,2\n0,0.5,3\n1,0.5,4\n",
       {Discretize::quantile, 2, MissingValues::error, {"r"}, {"i"}}, {"r", "i"}, {2, 2},
       {{0, 1, 0, 0}, {0, 0, 1, 1}}, {0, 1, 0, 1}, {0, 1, 1, 0, 0, 0, 1}},
      {"missing as a level of its own, the highest: binary, texts and measured",
       "y,b,c,m\n0,1,a,0.5\n1,NA,,1.5\n0,0,b,?\n1,nan,a,2.5\n",
       {Discretize::quantile, 2, MissingValues::level}, {"b", "c", "m"}, {3, 3, 3},
       {{1, 2, 0, 2}, {0, 2, 1, 0}, {0, 0, 2, 1}}, {0, 1, 0, 1}, {1, 1, 1, 4, 0, 0, 1}},
      {"missing counted as 0: a 0/1 column stays binary",
       "y,b,m\n0,1,0.5\n1,NaN,1.5\n0,0,\n1,1,-1.5\n",
       {Discretize::quantile, 5, MissingValues::zero}, {"b", "m"}, {2, 4},
       {{1, 0, 0, 1}, {2, 3, 1, 0}}, {0, 1, 0, 1}, {1, 0, 1, 2, 0, 0, 1}},
      {"features with missing values left out", "y,a,b,c\n0,1,NA,x\n1,0,1,\n0,1,0,y\n",
       {Discretize::quantile, 5, MissingValues::drop_feature}, {"a"}, {2}, {{1, 0, 1}},
       {0, 1, 0}, {1, 0, 0, 2, 2, 0, 1}},
      {"a sample without a label left out", "y,a,m\n0,1,0.5\nNA,0,1.5\n1,1,2.5\n,1,9\n",
       {Discretize::quantile, 2, MissingValues::error, {}, {}, "", true}, {"a", "m"}, {2, 2},
       {{1, 1}, {0, 1}}, {0, 1}, {1, 0, 1, 0, 0, 2, 1}},
      {"the label last, by its name", "a,b,Target\n1,0,x\n0,1,y\n1,1,x\n", {}, {"a", "b"},
       {2, 2}, {{1, 0, 1}, {0, 1, 1}}, {0, 1, 0}, {2, 0, 0, 0, 0, 0, 3}},
      {"two columns of a label's name: the first column", "a,class,y\n1,0,1\n0,1,1\n",
       {}, {"class", "y"}, {2, 2}, {{0, 1}, {1, 1}}, {1, 0}, {2, 0, 0, 0, 0, 0, 1}},
      {"the first column named so: the first column", "outcome,y\n1,0\n0,1\n",
       {}, {"y"}, {2}, {{0, 1}}, {1, 0}, {1, 0, 0, 0, 0, 0, 1}},
      {"R's row names skipped, the label found after them",
       "\"\",\"a\",\"m\",\"y\"\n\"r1\",1,0.5,0\n\"r2\",0,1.5,1\n\"r3\",1,2.5,1\n",
       {Discretize::quantile, 2}, {"a", "m"}, {2, 2}, {{1, 0, 1}, {0, 0, 1}}, {0, 1, 1},
       {1, 0, 1, 0, 0, 0, 4}},
      {"pandas' row numbers skipped, a label given", ",y,a\n0,1,1\n1,0,0\n2,1,1\n",
       {Discretize::quantile, 5, MissingValues::error, {}, {}, "y"}, {"a"}, {2},
       {{1, 0, 1}}, {1, 0, 1}, {1, 0, 0, 0, 0, 0, 2}},
      {"a first column without a name whose values repeat: a feature",
       ",y,a\nu,1,1\nv,0,0\nu,1,1\n", {}, {"", "a"}, {2, 2}, {{0, 1, 0}, {1, 0, 1}},
       {1, 0, 1}, {1, 1, 0, 0, 0, 0, 2}},
  };
  // clang-format on
  for (const GoodCase& c : cases) {
    // Names the case in every failure message below, since all cases fail on the same lines.
    SCOPED_TRACE(c.what);
    // The outputs are declared inside the loop so that no result of one case can satisfy the
    // checks of the next.
    mrmr::Dataset dataset;
    Strings names;
    mrmr::ReadReport report;
    const mrmr::Status status =
        mrmr::read_csv(write(c.text), csv_options(c.options), dataset, names, &report);
    // An assertion rather than an expectation: after a failed read the comparisons below would say
    // nothing. It ends the whole test, so later cases don't run either.
    ASSERT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(names, c.names);
    // A 0/1 column has two levels even if one of the values never occurs: y in the case of two
    // label names holds 1 and 1 and still has 2. A constant column of another kind has 1. Uniform
    // bins count even when empty: 0 to 10 in 4 bins is cut at 2.5, 5 and 7.5, and bin 2 stays
    // unused.
    EXPECT_EQ(levels_of(dataset), c.levels);
    // In the sigma cases the mean is 2.5 and the deviation is the root of 10 / 4, about 1.58. At
    // distance 1 the cuts are about 0.92 and 4.08, so 0.5 is coded 0, 4.5 is coded 2 and the rest
    // 1. At distance 0.5 they are about 1.71 and 3.29, which moves 1.5 down to 0 and 3.5 up to 2.
    EXPECT_EQ(codes_of(dataset), c.codes);
    // Label codes don't follow the order of appearance: labels read as 1, then 0 are expected as
    // codes 1 and 0.
    EXPECT_EQ(labels_of(dataset), c.labels);
    // Must list the fields in the order of GoodCase::counts. A 0/1 column with a missing level
    // still counts as binary, and missing values are counted even if their feature is dropped. The
    // label column counts from 1 in the file as written, row names included: for R's header "", a,
    // m, y it is 4.
    const std::vector<int64_t> counts = {report.binary_features,   report.categorical_features,
                                         report.measured_features, report.missing_values,
                                         report.dropped_features,  report.samples_without_label,
                                         report.label_column};
    EXPECT_EQ(counts, c.counts);
  }
}

struct BadCase {
  std::string what;
  std::string text;
  Options options;
  std::string message;  // after "PATH: "
};

TEST_F(CsvColumns, ProblemsNameTheColumnAndLine) {
  using mrmr::MissingValues;
  // 257 distinct texts, one more than a feature may have. The labels alternate between 0 and 1, so
  // that the label column itself is valid.
  std::string many = "y,c\n";
  for (int i = 0; i < 257; ++i) many += std::to_string(i % 2) + ",v" + std::to_string(i) + "\n";
  // Whole numbers are categories by default, so 300 of them exceed the limit too; unlike texts
  // they could be cut into bins, and the expected message says so.
  std::string integers = "y,i\n";
  for (int i = 0; i < 300; ++i) integers += std::to_string(i % 2) + "," + std::to_string(i) + "\n";
  // 256 texts just fit. The NA in the last row would need a level of its own, number 257, and it
  // is that one which makes the read fail.
  std::string with_missing = "y,c\n";
  for (int i = 0; i < 256; ++i) with_missing += "0,v" + std::to_string(i) + "\n";
  with_missing += "1,NA\n";
  // clang-format off
  const std::vector<BadCase> cases = {
      {"a missing value", "y,a,b\n0,1,0\n1,0,NA\n", {}, "line 3: column 3 (b): the value 'NA' is missing"},
      {"an empty value", "y,a,b\n0,1,0\n1,,0.5\n", {}, "line 3: column 2 (a): the value is empty"},
      {"a continuous label", "a,target\n1,0.5\n0,2\n", {},
       "column 2 (target): label '0.5' is not a whole number: the label column looks continuous, "
       "and a ranking needs class labels"},
      {"a missing label", "y,a\n0,1\nNA,0\n", {}, "line 3: column 1 (y): the label 'NA' is missing"},
      {"an empty label", "y,a\n0,1\n,0\n", {}, "line 3: column 1 (y): the label is empty"},
      {"257 texts", many, {},
       "column 2 (c): 257 distinct values, more than the 256 levels a feature may have; leave "
       "the column out with --features"},
      {"300 integers", integers, {},
       "column 2 (i): 300 distinct values, more than the 256 levels a feature may have; cut it "
       "into bins with --measured, or leave it out with --features"},
      {"256 texts and missing as a level", with_missing, {mrmr::Discretize::quantile, 5, MissingValues::level},
       "column 2 (c): 256 distinct values, more than the 256 levels a feature may have, and "
       "missing values would be one more"},
      {"a text to be measured", "y,m\n0,0.5\n1,high\n", {mrmr::Discretize::quantile, 5, MissingValues::error, {}, {"m"}},
       "line 3: column 2 (m): 'high' is not a number, and the column is to be measured"},
      {"a kind for no column", "y,m\n0,0.5\n", {mrmr::Discretize::quantile, 5, MissingValues::error, {"z"}},
       "no column is named 'z'"},
      {"one bin", "y,m\n0,0.5\n", {mrmr::Discretize::quantile, 1},
       "the bin count must be a whole number from 2 to 256"},
      {"every label missing", "y,a\nNA,1\n,0\n", {mrmr::Discretize::quantile, 5, MissingValues::error, {}, {}, "", true},
       "has no sample with a label"},
      {"only row names beside the label", ",y\na,1\nb,0\n", {}, "has no feature column beside its row names"},
  };
  // clang-format on
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = write(c.text);
    mrmr::Dataset dataset;
    // Filled beforehand to show that a failed read leaves the caller's names as they were.
    Strings names = {"kept"};
    const mrmr::Status status = mrmr::read_csv(file, csv_options(c.options), dataset, names);
    EXPECT_EQ(status.code, mrmr::Status::Code::bad_input);
    // Compares the whole message, path included, so any change of wording in the reader has to be
    // made in the table as well.
    EXPECT_EQ(status.message, file + ": " + c.message);
    EXPECT_EQ(names, Strings{"kept"});
  }
}

// A file of several parts: columns 0/1 but for one value far into the file,
// missing values as a level, reals, texts, each against the column binned
// alone by bin_column (texts: their order), and the labels.
TEST_F(CsvColumns, APartedFileEqualsEachColumnBinnedAlone) {
  constexpr int kSamples = 60000;
  constexpr int kFeatures = 48;
  // A fixed seed, and the C++ standard fixes the sequence of this engine, so each run builds the
  // same file.
  std::mt19937_64 random(20);
  std::vector<std::vector<double>> values(kFeatures, std::vector<double>(kSamples));
  // Whether a column's numbers are all written as whole numbers. bin_column can't tell this from
  // doubles, so it is tracked while the text is written and passed in below.
  std::vector<bool> integers(kFeatures, true);
  std::string text = "y";
  for (int f = 0; f < kFeatures; ++f) text += ",f" + std::to_string(f);
  text += "\n";
  std::vector<int> labels(kSamples);
  char number[32];
  for (int s = 0; s < kSamples; ++s) {
    labels[static_cast<std::size_t>(s)] = static_cast<int>(random() % 3);
    text += std::to_string(labels[static_cast<std::size_t>(s)]);
    for (int f = 0; f < kFeatures; ++f) {
      double& x = values[static_cast<std::size_t>(f)][static_cast<std::size_t>(s)];
      // Every cell starts as 0 or 1; the branches below replace some of them by the column's
      // number modulo 4. The number in values and the text in cell must change together, as one
      // feeds bin_column and the other the file.
      x = static_cast<double>(random() & 1);
      std::string cell = x == 1 ? "1" : "0";
      // A different row for each column, all near the end: the last row, 59999, for column 0 and
      // row 55440 for column 47. Until then such a column looks binary, so its kind can't be
      // settled from the first part of the file.
      const int late = kSamples - 1 - f * 97;
      if (f % 4 == 0 && s == late) {
        x = 2.5;  // one real, late in the file
        cell = "2.5";
        integers[static_cast<std::size_t>(f)] = false;
      } else if (f % 4 == 1 && random() % 1000 == 0) {
        // About one cell in a thousand, some 60 per column, spread over the whole file. The column
        // is 0/1 otherwise and gets a third level for these.
        x = std::nan("");
        cell = "NA";
      } else if (f % 4 == 2) {
        // Multiples of 1/128 from -300 to 481.2421875. They are exact in a double and 17
        // significant digits write them without loss, so the file and the vector hold the same
        // number.
        x = std::ldexp(static_cast<double>(random() % 100000), -7) - 300;
        std::snprintf(number, sizeof number, "%.17g", x);
        // "%.17g" prints a whole value without a point, such as 1 for 38528 / 128 - 300. The ".0"
        // keeps every cell of the column written as a real.
        cell = std::string(number) + (x == std::floor(x) ? ".0" : "");
        integers[static_cast<std::size_t>(f)] = false;
      } else if (f % 4 == 3 && s == late) {
        // The column then holds 0, 1 and 3, still whole numbers, so integers stays true and three
        // categories are expected.
        x = 3;  // an integer: categorical
        cell = "3";
      }
      text += "," + cell;
    }
    text += "\n";
  }
  // Guards the purpose of the test: with fewer samples or features the text could shrink below 8
  // MiB, and the test would pass without reading a file in parts.
  ASSERT_GT(text.size(), std::size_t{8} << 20);  // several parts
  mrmr::CsvOptions options;
  options.missing = mrmr::MissingValues::level;
  mrmr::Dataset dataset;
  Strings names;
  const mrmr::Status status = mrmr::read_csv(write(text), options, dataset, names);
  ASSERT_TRUE(status.ok()) << status.message;
  // Must hold before the loop below, which indexes codes up to kFeatures.
  ASSERT_EQ(dataset.feature_count(), kFeatures);
  // The labels are drawn from 0, 1 and 2, so the codes in numeric order equal the labels
  // themselves.
  EXPECT_EQ(labels_of(dataset), labels);
  const Codes codes = codes_of(dataset);
  for (int f = 0; f < kFeatures; ++f) {
    SCOPED_TRACE(f);
    mrmr::BinnedColumn alone;
    // The null pointer forces no kind, so bin_column picks one as the reader has to. Bins and
    // missing mode are the ones given to read_csv, which leaves the way of reading as the one
    // difference.
    ASSERT_TRUE(mrmr::bin_column(values[static_cast<std::size_t>(f)],
                                 integers[static_cast<std::size_t>(f)], nullptr, options.bins,
                                 options.missing, alone)
                    .ok());
    EXPECT_EQ(mrmr::detail::feature_levels(engine(dataset), f), alone.levels);
    EXPECT_EQ(codes[static_cast<std::size_t>(f)],
              std::vector<int>(alone.codes.begin(), alone.codes.end()));
  }
}

// The library's binning of one column of numbers: kinds, levels, cut
// points, missing values and what it refuses.
struct ColumnCase {
  std::string what;
  std::vector<double> values;
  // Says that the numbers were written as whole numbers. The 0/1 case passes false and is still
  // binary: the values alone decide that.
  bool integers;
  // Null lets bin_column choose the kind; otherwise it points to the kind to use.
  const mrmr::ColumnKind* forced;
  mrmr::BinOptions options;
  mrmr::MissingValues missing;
  std::string problem;  // empty: binned into
  // Not compared if the column is refused or dropped; those rows hold a mere filler.
  mrmr::ColumnKind kind;
  // 0 means that the column is dropped, which is a success and not an error.
  int32_t levels;
  std::vector<int> codes;
  // Ascending, and empty for columns that aren't measured. For measured ones there is one level
  // more than cut points: 1 to 4 in 3 uniform bins is cut at 2 and 3, giving codes 0, 1, 2, 2,
  // with the maximum in the last bin.
  std::vector<double> cut_points;
};

TEST(BinColumn, KindsLevelsCutPointsAndRefusals) {
  using mrmr::ColumnKind;
  using mrmr::Discretize;
  using mrmr::MissingValues;
  // The cases store the addresses of these two constants in forced, and also use their values as
  // the expected kind.
  static constexpr ColumnKind kMeasured = ColumnKind::measured;
  static constexpr ColumnKind kCategorical = ColumnKind::categorical;
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  // clang-format off
  const std::vector<ColumnCase> cases = {
      {"0/1", {1, 0, 1}, false, nullptr, {}, MissingValues::error, "", ColumnKind::binary, 2, {1, 0, 1}, {}},
      {"integers", {7, -2, 7, 3}, true, nullptr, {}, MissingValues::error, "", kCategorical, 3, {2, 0, 2, 1}, {}},
      {"reals, quantile", {0.5, 2.5, 1.5, 3.5}, false, nullptr, {Discretize::quantile, 2}, MissingValues::error, "",
       kMeasured, 2, {0, 1, 0, 1}, {2.5}},
      {"integers measured", {1, 2, 3, 4}, true, &kMeasured, {Discretize::uniform, 3}, MissingValues::error, "",
       kMeasured, 3, {0, 1, 2, 2}, {2, 3}},
      {"reals as categories", {0.5, 0.25, 0.5}, false, &kCategorical, {}, MissingValues::error, "", kCategorical, 2,
       {1, 0, 1}, {}},
      {"only missing values, a level", {nan, nan}, false, nullptr,
       {Discretize::quantile, 5, 1}, MissingValues::level, "", kCategorical, 1, {0, 0}, {}},
      {"missing as 0", {nan, 1, 0.5}, false, nullptr, {Discretize::quantile, 5, 1}, MissingValues::zero,
       "", kMeasured, 3, {0, 2, 1}, {0.5, 1}},
      {"missing drops the column", {nan, 1}, false, nullptr,
       {Discretize::quantile, 5, 1}, MissingValues::drop_feature, "", ColumnKind::binary, 0, {}, {}},
      {"missing is an error", {1, nan}, false, nullptr, {}, MissingValues::error, "value 2 of 2 is missing",
       ColumnKind::binary, 0, {}, {}},
      {"infinite", {1, -inf}, false, nullptr, {}, MissingValues::error, "value 2 of 2 is infinite", ColumnKind::binary,
       0, {}, {}},
      {"one bin", {1, 2}, false, nullptr, {Discretize::quantile, 1}, MissingValues::error,
       "the bin count must be a whole number from 2 to 256", ColumnKind::binary, 0, {}, {}},
      {"sigma 0", {1, 2}, false, nullptr, {Discretize::sigma, 5, 0}, MissingValues::error,
       "the sigma distance must be a number above 0", ColumnKind::binary, 0, {}, {}},
  };
  // clang-format on
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.what);
    mrmr::BinnedColumn out;
    const mrmr::Status status =
        mrmr::bin_column(c.values, c.integers, c.forced, c.options, c.missing, out);
    // A refused column is checked by its message alone, since out has no meaning then. There is no
    // path in front, as no file is involved.
    if (!c.problem.empty()) {
      EXPECT_EQ(status.code, mrmr::Status::Code::bad_input);
      EXPECT_EQ(status.message, c.problem);
      continue;
    }
    ASSERT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(out.levels, c.levels);
    // A dropped column has no kind, codes or cut points to compare.
    if (c.levels == 0) continue;
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(std::vector<int>(out.codes.begin(), out.codes.end()), c.codes);
    EXPECT_EQ(out.cut_points, c.cut_points);
  }
}

// Numbers as texts read to the double that std::from_chars reads, bit for
// bit, whether the short exact way or the full conversion reads them; and
// what is no number stays a text.
TEST(NumberTexts, ReadAsFromCharsReadsThem) {
  std::mt19937_64 random(21);
  // Picked for the edges: 1e22 is the last power of ten that a double holds exactly and 1e23 the
  // first it doesn't, 9007199254740993 is 2^53 + 1 and must be rounded, 1e-400 and 1e400 are out
  // of range, and the rest are odd signs, lone points, unfinished exponents and other texts that
  // are no plain number.
  std::vector<std::string> texts = {"0",   "-0",    "+7",     "1.",    ".5",   "-.25",
                                    "1e5", "1E+05", "2e-3",   "1e22",  "1e23", "9007199254740993",
                                    "0.1", "17.99", "1e-400", "1e400", "1.5e", "1.5.3",
                                    "e5",  ".",     "-",      "+-1",   "0x10", "inf",
                                    "1,5", " 1"};
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    if (random() % 4 == 0) text.push_back('-');
    // Up to 20 digits, more than a double can hold, so that both exact and rounded conversions
    // occur.
    const uint64_t digits = 1 + random() % 20;
    // From 0 to digits + 1. With 3 digits, 0 gives ".123" and 1 gives "1.23", while 3 and 4 are
    // never reached by d and leave the text without a point.
    const uint64_t point = random() % (digits + 2);
    for (uint64_t d = 0; d < digits; ++d) {
      if (d == point) text.push_back('.');
      text.push_back(static_cast<char>('0' + random() % 10));
    }
    if (random() % 3 == 0) {
      text.push_back('e');
      // An exponent from -30 to 30. The cast comes before the subtraction, since in unsigned
      // arithmetic 5 - 30 would wrap around.
      text.append(std::to_string(static_cast<int64_t>(random() % 61) - 30));
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    double ours = 0;
    bool integer = false;
    const bool read = mrmr::detail::parse_number(text, ours, integer);
    // std::from_chars accepts no leading plus, so one is stepped over before the call.
    const char* begin = text.data() + (text.starts_with("+") ? 1 : 0);
    double theirs = 0;
    const auto [stop, error] =
        std::from_chars(begin, text.data() + text.size(), theirs, std::chars_format::general);
    // The whole text must be used up, which rules out "1.5e", "1.5.3" and "0x10", where the
    // conversion stops early. "+-1" needs its own test, as it would read as -1 once the plus is
    // skipped, and "inf" is read by std::from_chars but is no number here.
    const bool number = error == std::errc() && stop == text.data() + text.size() &&
                        std::isfinite(theirs) && !text.starts_with("+-") && text != "inf";
    ASSERT_EQ(read, number) << text;
    if (read) {
      // Compares the bits because == would take -0 and 0 as equal and so miss a lost sign.
      ASSERT_EQ(std::bit_cast<uint64_t>(ours), std::bit_cast<uint64_t>(theirs)) << text;
    }
  }
}

// A dataset of 0/1 columns only is the binary dataset it always was.
TEST_F(CsvColumns, BinaryColumnsOnlyKeepTheBinaryLayout) {
  mrmr::Dataset dataset;
  Strings names;
  // Mixes the spellings within a column, 1 with 0.0 and true with 0, so the binary layout has to
  // follow from the values and not from how they are written.
  ASSERT_TRUE(mrmr::read_csv(write("y,a,b\n0,1,true\n1,0.0,0\n"), {}, dataset, names).ok());
  EXPECT_FALSE(mrmr::detail::has_leveled_features(engine(dataset)));
  EXPECT_EQ(codes_of(dataset), (Codes{{1, 0}, {1, 0}}));
}

}  // namespace
