// How a row of binary values is held: sample s is bit 63 - (s mod 64) of word
// s / 64, the order of the packed feature file; bits past the last sample are 0.
#pragma once

#include <cstdint>

namespace mrmr::detail {

inline constexpr int64_t kBitsPerWord = 64;

inline int64_t words_for_bits(int64_t bits) { return (bits + kBitsPerWord - 1) / kBitsPerWord; }

inline uint64_t sample_bit(int64_t sample) {
  return uint64_t{1} << (kBitsPerWord - 1 - (sample & (kBitsPerWord - 1)));
}

inline bool sample_value(const uint64_t* row, int64_t sample) {
  return (row[sample / kBitsPerWord] & sample_bit(sample)) != 0;
}

// The mask of the bits in use in the last word of a row of `bits` samples.
inline uint64_t last_word_mask(int64_t bits) {
  const int64_t used = bits % kBitsPerWord;
  return used == 0 ? ~uint64_t{0} : ~uint64_t{0} << (kBitsPerWord - used);
}

}  // namespace mrmr::detail
