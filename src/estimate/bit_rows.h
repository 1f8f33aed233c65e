// How a row of binary values is held: sample s is bit 63 - (s mod 64) of word
// s / 64, the order of the packed feature file; bits past the last sample are 0.
#pragma once

#include <cstdint>
#include <cstring>

namespace mrmr::detail {

inline constexpr int64_t kBitsPerWord = 64;

inline int64_t words_for_bits(int64_t bits) { return (bits + kBitsPerWord - 1) / kBitsPerWord; }

// A 0/1 value (in its lowest bit) placed where sample `sample` sits in its word.
inline uint64_t placed_bit(uint64_t value, int64_t sample) {
  return value << (kBitsPerWord - 1 - (sample & (kBitsPerWord - 1)));
}

inline uint64_t sample_bit(int64_t sample) { return placed_bit(1, sample); }

inline bool sample_value(const uint64_t* row, int64_t sample) {
  return (row[sample / kBitsPerWord] & sample_bit(sample)) != 0;
}

// The mask of the bits in use in the last word of a row of `bits` samples.
inline uint64_t last_word_mask(int64_t bits) {
  const int64_t used = bits % kBitsPerWord;
  return used == 0 ? ~uint64_t{0} : ~uint64_t{0} << (kBitsPerWord - used);
}

// A stream of bits in the same order, eight to a byte, the first in the most
// significant bit (the packed feature file): the 64 bits that start at bit
// `bit`, as a row word holds them. Reads the 9 bytes from bit / 8 on.
inline uint64_t stream_bits_at(const unsigned char* bytes, int64_t bit) {
  const unsigned char* p = bytes + bit / 8;
  const int shift = static_cast<int>(bit % 8);
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  const uint64_t high = __builtin_bswap64(word);
  if (shift == 0) return high;
  return (high << shift) | (static_cast<uint64_t>(p[8]) >> (8 - shift));
}

}  // namespace mrmr::detail
