// The levels file of the features of delimited text: what the reader made of
// each column that is not plainly binary, as convert writes it beside the data.
#include "cli/levels_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "mrmr/mrmr.h"
#include "support/temp_dir.h"

namespace {

TEST(LevelsFile, CutPointsLevelNamesAndTheLevelOfMissingValues) {
  test_support::TempDir dir;
  const std::string file = (dir.path() / "d.csv").string();
  std::ofstream(file) << "y,b,colour,m,size\tcm,i\n"
                         "0,1,red,0.5,1.25,10\n1,0,green,1.5,NA,9\n0,1,blue,2.5,3.5,-1\n"
                         "1,0,red,3.5,1.25,10\n";
  mrmr::CsvOptions options;
  options.bins.bins = 2;
  options.missing = mrmr::MissingValues::level;
  mrmr::Dataset dataset;
  std::vector<std::string> names;
  mrmr::ReadReport report;
  ASSERT_TRUE(mrmr::read_csv(file, options, dataset, names, &report).ok());
  EXPECT_EQ(mrmr_cli::levels_file_text(names, report.feature_levels),
            "feature\tname\tkind\tlevels\tvalues\n"
            "2\tcolour\tcategorical\t3\tblue\tgreen\tred\n"
            "3\tm\tmeasured\t2\t2.5\n"
            "4\tsize\\tcm\tmeasured\t3\t3.5\tNA\n"
            "5\ti\tcategorical\t3\t-1\t9\t10\n");
  // Binary features alone need no file.
  std::ofstream(file) << "y,a\n0,1\n1,0\n";
  ASSERT_TRUE(mrmr::read_csv(file, options, dataset, names, &report).ok());
  EXPECT_EQ(mrmr_cli::levels_file_text(names, report.feature_levels), "");
}

}  // namespace
