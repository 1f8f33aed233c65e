/*
 * Unpacks a bit matrix into one value per sample and counts the rows with bits set beyond the last
 * sample.
 */
#include "reference/matrix_values.h"

#include "estimate/bit_rows.h"

using namespace mrmr::detail;

namespace reference {

std::vector<int16_t> matrix_values(const FeatureMatrix& matrix) {
  std::vector<int16_t> values;
  values.reserve(static_cast<std::size_t>(matrix.feature_count * matrix.sample_count));
  for (int64_t f = 0; f < matrix.feature_count; ++f) {
    for (int64_t s = 0; s < matrix.sample_count; ++s) {
      values.push_back(sample_value(matrix.row(f), s) ? 1 : 0);
    }
  }
  return values;
}

int64_t rows_with_padding_set(const FeatureMatrix& matrix) {
  const int64_t n = matrix.sample_count;
  int64_t bad = 0;
  for (int64_t f = 0; f < matrix.feature_count; ++f) {
    const uint64_t* row = matrix.row(f);
    // Padding begins inside the last used word and runs through the spare words: with n = 70 it is
    // 58 bits of the second 64-bit word, then any later words. A row counts once however many bits
    // are set.
    bool set = (row[words_for_bits(n) - 1] & ~last_word_mask(n)) != 0;
    for (int64_t w = words_for_bits(n); w < matrix.words_per_row; ++w) set = set || row[w] != 0;
    bad += set ? 1 : 0;
  }
  return bad;
}

}  // namespace reference
