// The copies between 0/1 matrices in memory and the bit rows, against a
// plain bit-by-bit reference, for shapes around every block edge.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "estimate/bit_rows.h"
#include "estimate/dataset.h"
#include "library/pack_bits.h"

using namespace mrmr::detail;

namespace {

// Reference rows: every word, padding included, set bit by bit.
std::vector<uint64_t> reference_rows(const std::vector<uint8_t>& values, const ValueGrid& grid,
                                     int64_t words_per_row) {
  // Starts at zero, so the padding bits and words past the last sample are expected to be 0, not
  // merely ignored.
  std::vector<uint64_t> rows(static_cast<std::size_t>(grid.features * words_per_row), 0);
  for (int64_t f = 0; f < grid.features; ++f) {
    for (int64_t s = 0; s < grid.samples; ++s) {
      if (values[static_cast<std::size_t>(grid.index(f, s))] != 0) {
        // With 64-bit words, sample 70 of feature 2 goes into word 2 * words_per_row + 1.
        rows[static_cast<std::size_t>(f * words_per_row + s / kBitsPerWord)] |= sample_bit(s);
      }
    }
  }
  return rows;
}

// Copies whole rows with their padding, so comparing with reference_rows also catches stray bits
// past the last sample.
std::vector<uint64_t> matrix_words(const FeatureMatrix& matrix) {
  return {matrix.words.get(), matrix.words.get() + matrix.feature_count * matrix.words_per_row};
}

// A matrix whose padding holds garbage, as an allocation would.
Dataset garbage_dataset(int64_t n, int64_t m) {
  Dataset dataset;
  // EXPECT because gtest's ASSERT macros return without a value and so cannot be used in a
  // function that returns a Dataset.
  EXPECT_TRUE(allocate_dataset(dataset, n, m));
  for (int64_t i = 0; i < m * dataset.features.words_per_row; ++i) {
    // The reference has 0 in the padding, so a packer that skips a word, or ORs bits into what is
    // already there, fails the comparison.
    dataset.features.words[static_cast<std::size_t>(i)] = 0xDEADBEEFDEADBEEFULL;
  }
  return dataset;
}

// Samples come first here, whereas grid.index takes the feature first.
struct Shape {
  int64_t samples;
  int64_t features;
};

// 7, 8 and 9 lie around a block of 8 features, 63, 64 and 65 around a word of samples; 130 samples
// fill two words and 2 bits of a third.
const Shape kShapes[] = {{1, 1},  {1, 9},   {7, 8},    {8, 7},    {9, 9},   {63, 17},
                         {64, 8}, {65, 64}, {130, 3},  {200, 513}, {1000, 600}, {4100, 12}};

TEST(PackBits, BytesMatchTheReferenceInBothOrders) {
  // A fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937 random(5);
  for (const Shape& shape : kShapes) {
    for (bool row_major : {true, false}) {
      const ValueGrid grid{shape.samples, shape.features, row_major};
      std::vector<uint8_t> values(static_cast<std::size_t>(shape.samples * shape.features));
      for (uint8_t& v : values) v = static_cast<uint8_t>(random() & 1);
      Dataset dataset = garbage_dataset(shape.samples, shape.features);
      ASSERT_TRUE(pack_bytes(values.data(), grid, dataset.features, 1));
      EXPECT_EQ(matrix_words(dataset.features),
                reference_rows(values, grid, dataset.features.words_per_row))
          << shape.samples << " x " << shape.features << (row_major ? " row-major" : " column-major");

      // Filled with 7, which no input holds, so a value that unpack_bytes leaves unwritten shows
      // up as a difference.
      std::vector<uint8_t> back(values.size(), 7);
      unpack_bytes(dataset.features, grid, back.data());
      EXPECT_EQ(back, values) << shape.samples << " x " << shape.features;
    }
  }
}

// A matrix of 4.2 million values is packed in parts by several threads, each
// a range of whole blocks of 8 features (the last range ends with a partial
// block): the same rows as the reference, and a bad value in the last part
// is still found.
TEST(PackBits, PartsPackedAtOnceMatchTheReference) {
  // 2005 features are 250 blocks of 8 and one of 5; 2100 samples are 32 full words and 52 bits.
  const Shape shape{2100, 2005};
  std::mt19937 random(7);
  for (bool row_major : {true, false}) {
    const ValueGrid grid{shape.samples, shape.features, row_major};
    std::vector<uint8_t> values(static_cast<std::size_t>(shape.samples * shape.features));
    for (uint8_t& v : values) v = static_cast<uint8_t>(random() & 1);
    // Only its words_per_row is used; its garbage words are never compared.
    Dataset reference = garbage_dataset(shape.samples, shape.features);
    const std::vector<uint64_t> expected =
        reference_rows(values, grid, reference.features.words_per_row);
    // None of these counts divides the 251 blocks evenly, so the threads cannot all get equal
    // shares.
    for (const int32_t threads : {2, 3, 8}) {
      Dataset dataset = garbage_dataset(shape.samples, shape.features);
      ASSERT_TRUE(pack_bytes(values.data(), grid, dataset.features, threads));
      EXPECT_EQ(matrix_words(dataset.features), expected)
          << threads << " threads" << (row_major ? " row-major" : " column-major");
    }
    // The last value in memory in either order. It is changed only after the comparisons above,
    // which need valid input.
    values[static_cast<std::size_t>(grid.index(shape.features - 1, shape.samples - 1))] = 2;
    Dataset dataset = garbage_dataset(shape.samples, shape.features);
    EXPECT_FALSE(pack_bytes(values.data(), grid, dataset.features, 8));
  }
}

// The values are drawn as bytes and then widened, so reference_rows serves every type. The
// generator is passed by reference, so each type continues the sequence with new values. A failed
// ASSERT leaves only this helper, and the caller goes on to the next type.
template <typename T>
void expect_wide_values_match(std::mt19937& random) {
  for (const Shape& shape : kShapes) {
    for (bool row_major : {true, false}) {
      const ValueGrid grid{shape.samples, shape.features, row_major};
      std::vector<uint8_t> bytes(static_cast<std::size_t>(shape.samples * shape.features));
      for (uint8_t& v : bytes) v = static_cast<uint8_t>(random() & 1);
      const std::vector<T> values(bytes.begin(), bytes.end());
      Dataset dataset = garbage_dataset(shape.samples, shape.features);
      ASSERT_TRUE(pack_values(values.data(), grid, dataset.features));
      EXPECT_EQ(matrix_words(dataset.features),
                reference_rows(bytes, grid, dataset.features.words_per_row));
    }
  }
}

TEST(PackBits, WiderTypesMatchTheReference) {
  std::mt19937 random(6);
  expect_wide_values_match<int16_t>(random);
  expect_wide_values_match<uint32_t>(random);
  expect_wide_values_match<int64_t>(random);
}

// One value that is neither 0 nor 1, anywhere, in any block position: the
// packing says so and the search finds it.
TEST(PackBits, AnyValueNotZeroOrOneIsFound) {
  // 70 samples are a full word and 6 bits, 19 features two blocks of 8 and 3 more, so bad values
  // fall in full and partial blocks alike.
  const Shape shape{70, 19};
  for (bool row_major : {true, false}) {
    const ValueGrid grid{shape.samples, shape.features, row_major};
    for (int64_t f = 0; f < shape.features; ++f) {
      // Steps of 3 still reach every position modulo 8, and end on 69, the last sample.
      for (int64_t s = 0; s < shape.samples; s += 3) {
        // A check of the low bit alone would take 2 for 0, and 255 and 129 for 1.
        for (uint8_t bad : {uint8_t{2}, uint8_t{255}, uint8_t{129}}) {
          std::vector<uint8_t> values(static_cast<std::size_t>(shape.samples * shape.features), 1);
          values[static_cast<std::size_t>(grid.index(f, s))] = bad;
          Dataset dataset = garbage_dataset(shape.samples, shape.features);
          EXPECT_FALSE(pack_bytes(values.data(), grid, dataset.features, 1));
          // -1 is no valid index, so an output left unset fails the comparisons below.
          int64_t feature = -1;
          int64_t sample = -1;
          ASSERT_TRUE(first_non_binary(values.data(), grid, feature, sample));
          EXPECT_EQ(feature, f);
          EXPECT_EQ(sample, s);
          // Widening from uint8_t keeps 255 as 255, so the wider type meets the same bad value.
          const std::vector<int32_t> wide(values.begin(), values.end());
          EXPECT_FALSE(pack_values(wide.data(), grid, dataset.features));
        }
      }
    }
  }
}

// In this row-major grid the two bad values lie at 2 * 1 + 0 * 3 = 2 and 1 + 3 * 3 = 10. A scan in
// memory order would report feature 2 first; the search must go through all samples of feature 1
// before it, and so gives feature 1, sample 3.
TEST(PackBits, TheFirstBadValueIsTheFirstFeatureByFeature) {
  const ValueGrid grid{4, 3, true};
  std::vector<int8_t> values(12, 0);
  values[static_cast<std::size_t>(grid.index(2, 0))] = -1;  // sample 0, a later feature
  values[static_cast<std::size_t>(grid.index(1, 3))] = 3;   // the last sample, an earlier one
  int64_t feature = -1;
  int64_t sample = -1;
  ASSERT_TRUE(first_non_binary(values.data(), grid, feature, sample));
  EXPECT_EQ(feature, 1);
  EXPECT_EQ(sample, 3);
}

}  // namespace
