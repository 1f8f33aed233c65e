// The library's datasets of features of any number of levels: built from a
// matrix of codes, read back, ranked as the plain ranking ranks them, and
// every code or level count that does not fit named.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mrmr/mrmr.h"
#include "reference/reference_ranking.h"
#include "support/temp_dir.h"

namespace {

// One table held in two layouts: with 300 samples and 10 features, sample 2 of feature 1 is
// row_major[21] and plain[302]. The labels are raw values rather than dense codes, so the library
// has to code them itself.
struct Codes {
  int64_t samples;
  std::vector<uint16_t> levels;
  std::vector<int32_t> row_major;   // row_major[s * features + f]
  std::vector<int16_t> plain;       // feature-major, for the plain ranking
  std::vector<int64_t> labels;
};

Codes random_codes(int64_t samples, std::vector<uint16_t> levels, uint32_t seed) {
  std::mt19937 random(seed);
  Codes c{samples, std::move(levels), {}, {}, {}};
  const auto m = static_cast<int64_t>(c.levels.size());
  c.row_major.resize(static_cast<std::size_t>(samples * m));
  c.plain.resize(c.row_major.size());
  // Gives the labels -7, 3 and 13: neither dense nor all positive. The cast to a signed type comes
  // before the subtraction, which would otherwise wrap in unsigned arithmetic.
  for (int64_t s = 0; s < samples; ++s) c.labels.push_back(static_cast<int64_t>(random() % 3) * 10 - 7);
  for (int64_t f = 0; f < m; ++f) {
    for (int64_t s = 0; s < samples; ++s) {
      // Adding 7 to a label gives 0, 10 or 20, which modulo 3 levels is 0, 1 or 2. Even features
      // take this value about two times in three; the final modulo keeps both the label value and
      // the noise below l.
      const uint16_t l = c.levels[static_cast<std::size_t>(f)];
      // Half the features follow the label, the rest are noise.
      const auto code = static_cast<int32_t>(
          (f % 2 == 0 && random() % 3 != 0 ? static_cast<uint32_t>(c.labels[static_cast<std::size_t>(s)] + 7)
                                           : random()) %
          l);
      c.row_major[static_cast<std::size_t>(s * m + f)] = code;
      c.plain[static_cast<std::size_t>(f * samples + s)] = static_cast<int16_t>(code);
    }
  }
  return c;
}

// Borrows the codes of c without copying them, so c must outlive every use of the view.
mrmr::MatrixView view(const Codes& c) {
  return {c.row_major.data(), mrmr::ValueType::i32, c.samples,
          static_cast<int64_t>(c.levels.size()), mrmr::MatrixView::Order::row_major};
}

TEST(LibraryLevels, CodesReadBackAndRankAsThePlainRanking) {
  const Codes c = random_codes(300, {3, 1, 256, 2, 5, 3, 3, 4, 2, 7}, 11);
  mrmr::Dataset dataset;
  ASSERT_TRUE(mrmr::make_dataset(view(c), c.levels, c.labels, dataset).ok());
  const auto m = static_cast<int64_t>(c.levels.size());
  // One byte per value is enough, since 256 levels have codes 0 to 255.
  std::vector<uint8_t> copied(static_cast<std::size_t>(c.samples * m));
  ASSERT_TRUE(mrmr::copy_values(dataset, mrmr::MatrixView::Order::row_major, copied.data()));
  for (int64_t f = 0; f < m; ++f) {
    // Feature 1, a constant, must still report 1 level here; a dataset in which no feature exceeds
    // two levels reports 2 instead, as the next test checks.
    EXPECT_EQ(dataset.levels(f), c.levels[static_cast<std::size_t>(f)]);
    for (int64_t s = 0; s < c.samples; ++s) {
      const int32_t code = c.row_major[static_cast<std::size_t>(s * m + f)];
      ASSERT_EQ(dataset.code(f, s), code) << f << " " << s;
      // For features of several levels the yes-or-no value means any code other than 0.
      ASSERT_EQ(dataset.value(f, s), code != 0);
      ASSERT_EQ(copied[static_cast<std::size_t>(s * m + f)], code);
    }
  }
  // The plain ranking gets the raw labels, which fit 16 bits, while the library ranks by its own
  // class codes; the results must agree because only the grouping of the samples matters.
  std::vector<int16_t> labels(c.labels.begin(), c.labels.end());
  for (const mrmr::Criterion criterion : {mrmr::Criterion::mid, mrmr::Criterion::miq}) {
    const std::vector<reference::Pick> expected =
        reference::rank(c.plain, labels, c.samples, m, criterion, static_cast<int32_t>(m), false);
    for (const mrmr::Strategy strategy : {mrmr::Strategy::full, mrmr::Strategy::lazy}) {
      mrmr::Ranking ranking;
      mrmr::RankOptions options;
      options.criterion = criterion;
      options.strategy = strategy;
      ASSERT_TRUE(mrmr::rank(dataset, options, ranking).ok());
      // No pick count is set, so this also checks that the default ranks all the features. It has
      // to be an ASSERT, as the loop below indexes ranking by the size of expected.
      ASSERT_EQ(ranking.features.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ranking.features[i], expected[i].feature) << i;
        EXPECT_EQ(std::bit_cast<uint32_t>(ranking.scores[i]),
                  std::bit_cast<uint32_t>(expected[i].score))
            << i;
      }
    }
  }
  // Written in the form of several levels and read back: the same codes.
  test_support::TempDir dir;
  const std::string file = (dir.path() / "d.lvl").string();
  ASSERT_TRUE(mrmr::write_dataset(dataset, file, "").ok());
  mrmr::Dataset loaded;
  ASSERT_TRUE(mrmr::load_dataset(file, "", loaded).ok());
  ASSERT_EQ(loaded.feature_count(), m);
  for (int64_t f = 0; f < m; ++f) {
    ASSERT_EQ(loaded.levels(f), dataset.levels(f));
    for (int64_t s = 0; s < c.samples; ++s) ASSERT_EQ(loaded.code(f, s), dataset.code(f, s));
  }
}

// Codes of at most two levels are the binary dataset of the same 0/1 values.
TEST(LibraryLevels, CodesOfTwoLevelsAreTheBinaryDataset) {
  const Codes c = random_codes(130, {2, 1, 2, 2, 2, 1, 2}, 12);
  // Narrows each code to a byte without loss, because with one or two levels every code is 0 or 1.
  std::vector<uint8_t> bits(c.row_major.begin(), c.row_major.end());
  // Gives no order and so relies on the default of MatrixView being row-major, the layout in which
  // bits was copied.
  const mrmr::MatrixView binary{bits.data(), mrmr::ValueType::u8, c.samples,
                                static_cast<int64_t>(c.levels.size())};
  mrmr::Dataset from_bits;
  mrmr::Dataset from_codes;
  ASSERT_TRUE(mrmr::make_dataset(binary, c.labels, from_bits).ok());
  ASSERT_TRUE(mrmr::make_dataset(view(c), c.levels, c.labels, from_codes).ok());
  // Features 1 and 5 were declared with 1 level, yet report 2 like the others once the dataset is
  // binary.
  for (int64_t f = 0; f < from_codes.feature_count(); ++f) EXPECT_EQ(from_codes.levels(f), 2);
  mrmr::Ranking a;
  mrmr::Ranking b;
  ASSERT_TRUE(mrmr::rank(from_bits, {}, a).ok());
  ASSERT_TRUE(mrmr::rank(from_codes, {}, b).ok());
  EXPECT_EQ(a.features, b.features);
  EXPECT_EQ(a.scores, b.scores);
}

TEST(LibraryLevels, CodesAndLevelCountsThatDoNotFitAreNamed) {
  struct Case {
    const char* name;
    std::vector<uint16_t> levels;
    std::vector<int32_t> values;  // 2 samples x 3 features, row-major
    std::string message;
  };
  // Messages count features and samples from 1 and name only the first misfit: in the case of a
  // code above its levels, the 5 is reported although the 3 after it is also outside 0 to 2. Index
  // 4 of the values is sample 2 of feature 2, which holds only for row-major input.
  const std::vector<Case> cases = {
      {"too few level counts", {3, 3}, {0, 1, 2, 2, 1, 0}, "X: 2 level counts for 3 features"},
      {"no level", {3, 0, 3}, {0, 0, 2, 2, 0, 0}, "X: feature 2 of 3 has 0 levels, outside 1 to 256"},
      {"too many levels", {3, 3, 300}, {0, 1, 2, 2, 1, 0},
       "X: feature 3 of 3 has 300 levels, outside 1 to 256"},
      {"a code above its levels", {3, 2, 3}, {0, 1, 2, 2, 5, 3},
       "X: feature 2 of 3, sample 2 of 2 is 5, outside its levels 0 to 1"},
      {"a negative code", {3, 2, 3}, {0, 1, -1, 2, 1, 0},
       "X: feature 3 of 3, sample 1 of 2 is -1, outside its levels 0 to 2"},
      {"a code of a constant", {3, 1, 3}, {0, 0, 2, 2, 1, 0},
       "X: feature 2 of 3, sample 2 of 2 is 1, outside its levels 0 to 0"},
  };
  // Valid labels shared by all the cases, so each refusal can only come from the level counts or
  // the codes.
  const std::vector<int64_t> labels = {0, 1};
  for (const Case& c : cases) {
    const mrmr::MatrixView codes{c.values.data(), mrmr::ValueType::i32, 2, 3};
    // Starts empty for each case, so the feature count of 0 checked below shows that the refused
    // call left nothing behind in it.
    mrmr::Dataset dataset;
    const mrmr::Status status = mrmr::make_dataset(codes, c.levels, labels, dataset);
    EXPECT_EQ(status.code, mrmr::Status::Code::bad_input) << c.name;
    EXPECT_EQ(status.message, c.message) << c.name;
    EXPECT_EQ(dataset.feature_count(), 0) << c.name;
  }
}

}  // namespace
