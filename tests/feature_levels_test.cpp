// How features of several levels are stored: the values read back, the
// binary layout kept when no feature has more than two levels, and the
// padding bits left 0.
#include "estimate/feature_levels.h"

#include <gtest/gtest.h>

#include <vector>

#include "estimate/bit_rows.h"

namespace mrmr::detail {
namespace {

// The codes are written with store_feature_codes and read back with feature_code after the last
// feature is stored, so a feature that overwrote the rows of its neighbour would show up here.
TEST(FeatureLevels, ValuesReadBackForEveryLevelCount) {
  const std::size_t n = 131;  // more than two words, a partial last one
  const std::vector<uint16_t> levels = {1, 2, 3, 7, 256, 2};
  Dataset dataset;
  ASSERT_TRUE(allocate_leveled_dataset(dataset, static_cast<int64_t>(n), levels));
  ASSERT_TRUE(has_leveled_features(dataset));
  EXPECT_EQ(dataset.feature_count, 6);
  // A feature of L levels takes L - 1 rows, and one of a single level still takes one: 1 + 1 + 2 +
  // 6 + 255 + 1 = 266 rows.
  EXPECT_EQ(dataset.features.feature_count, 1 + 1 + 2 + 6 + 255 + 1);
  std::vector<std::vector<uint8_t>> codes(levels.size(), std::vector<uint8_t>(n));
  for (std::size_t f = 0; f < levels.size(); ++f) {
    // The largest code is 255, of the feature with 256 levels, so uint8_t is wide enough.
    for (std::size_t s = 0; s < n; ++s) codes[f][s] = static_cast<uint8_t>((s * 7 + f) % levels[f]);
    store_feature_codes(dataset, static_cast<int64_t>(f), codes[f].data());
  }
  for (std::size_t f = 0; f < levels.size(); ++f) {
    EXPECT_EQ(feature_levels(dataset, static_cast<int64_t>(f)), levels[f]);
    for (std::size_t s = 0; s < n; ++s) {
      ASSERT_EQ(feature_code(dataset, static_cast<int64_t>(f), static_cast<int64_t>(s)), codes[f][s])
          << f << " " << s;
    }
  }
  const auto bits = static_cast<int64_t>(n);
  // Of the third word of a row, 131 - 128 = 3 bits hold samples; the complement of the mask
  // selects the other 61.
  const uint64_t padding = ~last_word_mask(bits);
  for (int64_t row = 0; row < dataset.features.feature_count; ++row) {
    EXPECT_EQ(dataset.features.row(row)[words_for_bits(bits) - 1] & padding, 0u) << row;
    // A row may be wider than its samples need, and the extra words have to be 0 too.
    for (int64_t w = words_for_bits(bits); w < dataset.features.words_per_row; ++w) {
      EXPECT_EQ(dataset.features.row(row)[w], 0u);
    }
  }
}

TEST(FeatureLevels, AtMostTwoLevelsIsTheBinaryLayout) {
  const std::vector<uint16_t> levels = {2, 1, 2};
  Dataset dataset;
  ASSERT_TRUE(allocate_leveled_dataset(dataset, 70, levels));
  EXPECT_FALSE(has_leveled_features(dataset));
  EXPECT_EQ(dataset.features.feature_count, 3);
  std::vector<uint8_t> codes(70);
  // With two levels the code is itself the bit of the sample, so sample_value can read the row
  // directly.
  for (std::size_t s = 0; s < codes.size(); ++s) codes[s] = s % 3 == 0;
  store_feature_codes(dataset, 2, codes.data());
  for (int s = 0; s < 70; ++s) EXPECT_EQ(sample_value(dataset.features.row(2), s), s % 3 == 0);
}

TEST(FeatureLevels, LevelCountsOutsideTheRangeAreRefused) {
  Dataset dataset;
  // 0 and 257 lie just outside the accepted range, whose ends 1 and 256 are stored in the first
  // test.
  const std::vector<uint16_t> none = {0};
  const std::vector<uint16_t> many = {257};
  EXPECT_FALSE(allocate_leveled_dataset(dataset, 10, none));
  EXPECT_FALSE(allocate_leveled_dataset(dataset, 10, many));
}

}  // namespace
}  // namespace mrmr::detail
