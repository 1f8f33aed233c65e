// The filters apart from any file: chromosome names and --chr lists, and
// the missing rates and allele frequencies right at their thresholds, where
// the product of a rate and a count falls just below the whole number.
#include "formats/variant_filters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mrmr::detail::chromosome_code;
using mrmr::detail::FilterSelection;
using mrmr::detail::VariantCounts;
using mrmr::detail::VariantFilters;

TEST(VariantFilters, ChromosomeNamesAsPlinkCodesThem) {
  const struct {
    const char* name;
    int code;
  } rows[] = {{"1", 1},   {"22", 22},  {"chr7", 7}, {"X", 23},    {"chrX", 23}, {"23", 23},
              {"Y", 24},  {"XY", 25},  {"MT", 26},  {"chrM", 26}, {"0", 0},     {"26", 26},
              {"27", -1}, {"100", -1}, {"chr", -1}, {"", -1},     {"1a", -1},   {"scaffold_3", -1}};
  for (const auto& row : rows) EXPECT_EQ(chromosome_code(row.name), row.code) << row.name;
}

TEST(VariantFilters, ChromosomeLists) {
  std::vector<char> kept;
  std::string problem;
  ASSERT_TRUE(mrmr::detail::parse_chromosome_list("1-4,22,X", kept, problem)) << problem;
  std::vector<int> codes;
  for (int c = 0; c < static_cast<int>(kept.size()); ++c) {
    if (kept[static_cast<std::size_t>(c)] != 0) codes.push_back(c);
  }
  EXPECT_EQ(codes, (std::vector<int>{1, 2, 3, 4, 22, 23}));
  ASSERT_TRUE(mrmr::detail::parse_chromosome_list("21-Y", kept, problem)) << problem;
  EXPECT_EQ(kept[24], 1);
  EXPECT_EQ(kept[25], 0);
  for (const char* bad : {"1-Q", "5-2", "chr30", "", ",", "1--2"}) {
    EXPECT_FALSE(mrmr::detail::parse_chromosome_list(bad, kept, problem)) << bad;
  }
}

// 29 of 100 calls missing is a rate of 0.29, not above 0.29, though
// 0.29 * 100 is 28.999999999999996 in doubles; 30 of 100 is above it.
TEST(VariantFilters, RatesAtTheirThresholds) {
  mrmr::GenotypeFilters options;
  options.mind = 0.29;
  options.geno = 0.29;
  options.maf = 0.29;
  const VariantFilters filters(options);
  FilterSelection selection;
  selection.samples.assign(3, 1);
  selection.variants.assign(100, 1);
  selection.sample_count = 3;
  selection.variant_count = 100;
  mrmr::FilterCounts counts;
  filters.apply_mind({29, 30, 0}, selection, counts);
  EXPECT_EQ(selection.samples, (std::vector<char>{1, 0, 1}));
  EXPECT_EQ(counts.mind, 1);

  // Over 100 samples: missing calls, and the first allele's copies of the
  // founders' calls (a frequency of 29 in 100 alleles is not below 0.29).
  selection.samples.assign(100, 1);
  selection.sample_count = 100;
  selection.variants.assign(5, 1);
  selection.variant_count = 5;
  counts = {};
  const std::vector<VariantCounts> variants = {
      {29, 50, 29},  // kept: missing at the rate, frequency at the threshold
      {30, 50, 50},  // missing above
      {0, 50, 28},   // frequency below
      {0, 50, 71},   // the other allele's frequency at the threshold
      {0, 0, 0},     // no founder's call: no frequency
  };
  filters.apply_geno_maf(variants, selection, counts);
  EXPECT_EQ(selection.variants, (std::vector<char>{1, 0, 0, 1, 1}));
  EXPECT_EQ(counts.geno, 1);
  EXPECT_EQ(counts.maf, 1);
  EXPECT_EQ(selection.variant_count, 3);
}

}  // namespace
