// The quantile and uniform bins of measured columns against scikit-learn's
// KBinsDiscretizer, on random columns and its breast cancer table written as
// CSV with the label last: the same grouping of the samples wherever no
// value lies on one of its bin edges, and for uniform bins the same cut
// points. (Its quantile edges are linear interpolations between values, and
// it drops bins of width about 0 but keeps empty ones; the grouping, not the
// bin numbers, is what must agree.)
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "estimate/feature_levels.h"
#include "library/dataset_data.h"
#include "mrmr/mrmr.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::vector<double>> columns_of_csv(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::vector<std::vector<double>> columns;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string field;
    std::vector<double> row;
    while (std::getline(fields, field, ',')) row.push_back(std::stod(field));
    row.pop_back();  // the label
    columns.resize(row.size());
    for (std::size_t f = 0; f < row.size(); ++f) columns[f].push_back(row[f]);
  }
  return columns;
}

std::vector<double> numbers_of(const std::string& line) {
  std::stringstream in(line);
  std::vector<double> numbers;
  double x = 0;
  while (in >> x) numbers.push_back(x);
  return numbers;
}

// Each kept sample's group, numbered in ascending order of the groups used.
std::vector<int> groups(const std::vector<int>& codes, const std::vector<bool>& kept) {
  std::map<int, int> rank;
  for (std::size_t s = 0; s < codes.size(); ++s) {
    if (kept[s]) rank[codes[s]] = 0;
  }
  int next = 0;
  for (auto& [code, r] : rank) r = next++;
  std::vector<int> out;
  for (std::size_t s = 0; s < codes.size(); ++s) {
    if (kept[s]) out.push_back(rank[codes[s]]);
  }
  return out;
}

TEST(KBinsCrossCheck, QuantileAndUniformBinsGroupTheSamplesAsScikitLearn) {
  test_support::TempDir dir;
  const test_support::ChildResult made =
      test_support::run_program(KBINS_PYTHON, {KBINS_SCRIPT, dir.path().string()});
  if (made.status == 77) GTEST_SKIP() << "scikit-learn is not installed for " KBINS_PYTHON;
  ASSERT_EQ(made.status, 0) << made.err;
  for (const std::string table : {"random", "cancer"}) {
    const std::string csv = (dir.path() / (table + ".csv")).string();
    const std::vector<std::vector<double>> columns = columns_of_csv(csv);
    for (const std::string strategy : {"quantile", "uniform"}) {
      for (const int bins : {2, 3, 5, 10}) {
        SCOPED_TRACE(table + " " + strategy + " " + std::to_string(bins));
        mrmr::CsvOptions options;
        options.bins.bins = bins;
        options.bins.discretize =
            strategy == "quantile" ? mrmr::Discretize::quantile : mrmr::Discretize::uniform;
        mrmr::Dataset dataset;
        std::vector<std::string> names;
        mrmr::ReadReport report;
        const mrmr::Status status = mrmr::read_csv(csv, options, dataset, names, &report);
        ASSERT_TRUE(status.ok()) << status.message;
        ASSERT_EQ(report.label_name, "target");
        ASSERT_EQ(report.measured_features, static_cast<int64_t>(columns.size()));
        const auto& engine = mrmr::detail::DatasetAccess::data(dataset).engine;
        std::ifstream theirs(
            (dir.path() / (table + "_" + strategy + "_" + std::to_string(bins) + ".txt")).string());
        int64_t compared = 0;
        for (std::size_t f = 0; f < columns.size(); ++f) {
          SCOPED_TRACE(names[f]);
          std::string edge_line, code_line;
          ASSERT_TRUE(std::getline(theirs, edge_line) && std::getline(theirs, code_line));
          const std::vector<double> edges = numbers_of(edge_line);
          std::vector<int> their_codes;
          for (double c : numbers_of(code_line)) their_codes.push_back(static_cast<int>(c));
          const std::vector<double>& values = columns[f];
          std::vector<int> ours;
          std::vector<bool> kept(values.size(), true);
          for (std::size_t s = 0; s < values.size(); ++s) {
            ours.push_back(mrmr::detail::feature_code(engine, static_cast<int64_t>(f),
                                                      static_cast<int64_t>(s)));
            for (double e : edges) {
              if (std::fabs(values[s] - e) <= 1e-9 * std::max(1.0, std::fabs(e))) kept[s] = false;
            }
            compared += kept[s] ? 1 : 0;
          }
          EXPECT_EQ(groups(ours, kept), groups(their_codes, kept));
          // The library's function gives the reader's bins, and uniform cut
          // points are the edges.
          mrmr::BinnedColumn alone;
          ASSERT_TRUE(mrmr::bin_column(values, false, nullptr, options.bins, options.missing, alone).ok());
          EXPECT_EQ(std::vector<int>(alone.codes.begin(), alone.codes.end()), ours);
          if (strategy == "uniform") {
            ASSERT_EQ(alone.cut_points.size(), edges.size());
            for (std::size_t k = 0; k < edges.size(); ++k) {
              EXPECT_NEAR(alone.cut_points[k], edges[k],
                          1e-12 * std::max(1.0, std::fabs(edges[k])));
            }
          }
        }
        // Few samples lie on an edge (many in the columns of ties): the check
        // covers most.
        EXPECT_GT(compared, static_cast<int64_t>(columns.size() * columns[0].size() * 3 / 4));
      }
    }
  }
}

}  // namespace
