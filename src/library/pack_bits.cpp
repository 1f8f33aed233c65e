#include "library/pack_bits.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "estimate/bit_rows.h"
#include "files/stoppable_read.h"
#include "threads/parallel_parts.h"

namespace mrmr::detail {

static_assert(std::endian::native == std::endian::little,
              "the byte placement below assumes little-endian words");

namespace {

// In every byte of a word, the bits above bit 0: set in some byte when a
// value is neither 0 nor 1.
constexpr uint64_t kHighBits = 0xFEFEFEFEFEFEFEFEULL;
constexpr uint64_t kLowBits = 0x0101010101010101ULL;
// A part of a matrix packed by a thread of its own holds at least this many
// values.
constexpr int64_t kPackingPartValues = int64_t{1} << 20;

inline uint64_t load8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Eight 0/1 bytes (first in the lowest byte) as one byte, the first value in
// its highest bit. The multiplier moves bit 0 of byte k to bit 63 - k; no
// two partial products meet, so nothing carries.
inline uint64_t gather8(uint64_t bytes) { return (bytes * 0x8040201008040201ULL) >> 56; }

// The memory offset, within a row, of the byte that holds samples 8g..8g+7:
// words are little-endian and sample 0 sits in the highest byte of word 0.
inline int64_t group_byte(int64_t group) { return group / 8 * 8 + 7 - group % 8; }

// Clears rows [first, last).
void clear_rows(FeatureMatrix& out, int64_t first, int64_t last) {
  std::memset(out.row(first), 0,
              static_cast<std::size_t>((last - first) * out.words_per_row) * sizeof(uint64_t));
}

void clear_rows(FeatureMatrix& out) { clear_rows(out, 0, out.feature_count); }

// Column-major: every feature's samples are adjacent bytes. Fills rows
// [first, last).
bool pack_columns(const uint8_t* values, int64_t n, FeatureMatrix& out, int64_t first,
                  int64_t last) {
  uint64_t high = 0;
  const int64_t whole = n / kBitsPerWord;
  for (int64_t f = first; f < last; ++f) {
    const uint8_t* column = values + f * n;
    uint64_t* row = out.row(f);
    for (int64_t w = 0; w < whole; ++w) {
      const uint8_t* p = column + w * kBitsPerWord;
      uint64_t word = 0;
      for (int c = 0; c < 8; ++c) {
        const uint64_t bytes = load8(p + 8 * c);
        high |= bytes;
        word |= gather8(bytes) << (56 - 8 * c);
      }
      row[w] = word;
    }
    uint64_t tail = 0;
    for (int64_t s = whole * kBitsPerWord; s < n; ++s) {
      high |= column[s];
      tail |= placed_bit(column[s] & 1u, s);
    }
    int64_t w = whole;
    if (n % kBitsPerWord != 0) row[w++] = tail;
    for (; w < out.words_per_row; ++w) row[w] = 0;
  }
  return (high & kHighBits) == 0;
}

// Row-major: eight samples by eight features are eight word loads, one from
// each sample; shifting the loads of samples 0..7 by 7..0 and adding them
// gives, in byte j, the bits of the eight samples for feature j. Eight such
// blocks, for 64 samples, transposed as an 8 x 8 byte matrix give each of
// the eight features its whole word.
//
// Features are taken in strips, so that the words being written stay in
// cache while the samples pass.
constexpr int64_t kStripFeatures = 512;

inline uint64_t gather_block(const uint8_t* p, int64_t m, int samples, uint64_t& high) {
  if (samples == 8) {
    const uint64_t b0 = load8(p), b1 = load8(p + m), b2 = load8(p + 2 * m), b3 = load8(p + 3 * m),
                   b4 = load8(p + 4 * m), b5 = load8(p + 5 * m), b6 = load8(p + 6 * m),
                   b7 = load8(p + 7 * m);
    high |= b0 | b1 | b2 | b3 | b4 | b5 | b6 | b7;
    return (b0 << 7) | (b1 << 6) | (b2 << 5) | (b3 << 4) | (b4 << 3) | (b5 << 2) | (b6 << 1) | b7;
  }
  uint64_t gathered = 0;
  for (int k = 0; k < samples; ++k) {
    const uint64_t bytes = load8(p + k * m);
    high |= bytes;
    gathered |= bytes << (7 - k);
  }
  return gathered;
}

// Swaps the parts of a and b picked by mask and its complement: a keeps its
// mask bits and takes b's, shifted down; b the other way round.
inline void swap_parts(uint64_t& a, uint64_t& b, int shift, uint64_t mask) {
  const uint64_t x = a;
  const uint64_t y = b;
  a = (x & mask) | ((y << shift) & ~mask);
  b = ((x >> shift) & mask) | (y & ~mask);
}

// Byte j of row i becomes byte i of row j.
inline void transpose_bytes(uint64_t (&t)[8]) {
  for (int i = 0; i < 4; ++i) swap_parts(t[i], t[i + 4], 32, 0x00000000FFFFFFFFULL);
  for (int i : {0, 1, 4, 5}) swap_parts(t[i], t[i + 2], 16, 0x0000FFFF0000FFFFULL);
  for (int i : {0, 2, 4, 6}) swap_parts(t[i], t[i + 1], 8, 0x00FF00FF00FF00FFULL);
}

// Fills rows [first, last); first is a multiple of 8.
bool pack_rows(const uint8_t* values, int64_t n, int64_t m, FeatureMatrix& out, int64_t first,
               int64_t last) {
  clear_rows(out, first, last);
  uint64_t* const rows = out.words.get();
  const int64_t stride = out.words_per_row;
  uint64_t high = 0;
  for (int64_t strip = first; strip < last; strip += kStripFeatures) {
    const int64_t strip_end = std::min(last, strip + kStripFeatures);
    const int64_t block_end = strip + (strip_end - strip) / 8 * 8;
    for (int64_t s0 = 0; s0 < n; s0 += kBitsPerWord) {
      const int64_t block_samples = std::min(kBitsPerWord, n - s0);
      const int groups = static_cast<int>((block_samples + 7) / 8);
      const uint8_t* const base = values + s0 * m;
      uint64_t* const words = rows + s0 / kBitsPerWord;
      for (int64_t f = strip; f < block_end; f += 8) {
        // t[7 - q] holds group q, so that after the transpose group q lands
        // in the byte of significance 7 - q: samples in word order.
        uint64_t t[8] = {};
        for (int q = 0; q < groups; ++q) {
          const int samples = static_cast<int>(std::min<int64_t>(8, block_samples - 8 * q));
          t[7 - q] = gather_block(base + 8 * q * m + f, m, samples, high);
        }
        transpose_bytes(t);
        for (int j = 0; j < 8; ++j) words[(f + j) * stride] = t[j];
      }
      for (int64_t f = block_end; f < strip_end; ++f) {
        uint64_t word = 0;
        for (int64_t k = 0; k < block_samples; ++k) {
          const uint8_t v = base[k * m + f];
          high |= v;
          word |= placed_bit(v & 1u, k);
        }
        words[f * stride] = word;
      }
    }
  }
  return (high & kHighBits) == 0;
}

}  // namespace

bool pack_bytes(const uint8_t* values, const ValueGrid& grid, FeatureMatrix& out,
                int32_t threads) {
  const int64_t m = grid.features;
  // Parts of whole blocks of 8 features, each at least a block of values:
  // a thread costs more than packing less.
  const int64_t blocks = (m + 7) / 8;
  const int64_t parts = std::max<int64_t>(
      1, std::min<int64_t>({threads, grid.samples * m / kPackingPartValues, blocks}));
  std::vector<char> binary(static_cast<std::size_t>(parts), 0);
  run_parts(parts, [&](int64_t part) {
    const int64_t first = blocks * part / parts * 8;
    const int64_t last = std::min(m, blocks * (part + 1) / parts * 8);
    const bool packed = grid.row_major ? pack_rows(values, grid.samples, m, out, first, last)
                                       : pack_columns(values, grid.samples, out, first, last);
    binary[static_cast<std::size_t>(part)] = packed ? 1 : 0;
  });
  return std::all_of(binary.begin(), binary.end(), [](char b) { return b != 0; });
}

template <typename T>
bool pack_values(const T* values, const ValueGrid& grid, FeatureMatrix& out) {
  clear_rows(out);
  T high = 0;
  for (int64_t f = 0; f < grid.features; ++f) {
    uint64_t* row = out.row(f);
    for (int64_t s = 0; s < grid.samples; ++s) {
      const T v = values[grid.index(f, s)];
      high |= static_cast<T>(v & static_cast<T>(~T{1}));
      if (v == 1) row[s / kBitsPerWord] |= sample_bit(s);
    }
  }
  return high == 0;
}

template <typename T>
bool first_non_binary(const T* values, const ValueGrid& grid, int64_t& feature, int64_t& sample) {
  for (int64_t f = 0; f < grid.features; ++f) {
    for (int64_t s = 0; s < grid.samples; ++s) {
      const T v = values[grid.index(f, s)];
      if (v != 0 && v != 1) {
        feature = f;
        sample = s;
        return true;
      }
    }
  }
  return false;
}

#define MRMR_VALUE_TYPE(T)                                                                 \
  template bool pack_values<T>(const T*, const ValueGrid&, FeatureMatrix&);               \
  template bool first_non_binary<T>(const T*, const ValueGrid&, int64_t&, int64_t&);
MRMR_VALUE_TYPE(uint8_t)
MRMR_VALUE_TYPE(int8_t)
MRMR_VALUE_TYPE(uint16_t)
MRMR_VALUE_TYPE(int16_t)
MRMR_VALUE_TYPE(uint32_t)
MRMR_VALUE_TYPE(int32_t)
MRMR_VALUE_TYPE(uint64_t)
MRMR_VALUE_TYPE(int64_t)
#undef MRMR_VALUE_TYPE

bool unpack_bytes(const FeatureMatrix& rows, const ValueGrid& grid, uint8_t* out,
                  const mrmr::StopFlag* stop) {
  const int64_t n = grid.samples;
  const int64_t m = grid.features;
  // A stop is looked at before every feature, or group of eight samples.
  if (!grid.row_major) {
    for (int64_t f = 0; f < m; ++f) {
      if (stop_requested(stop)) return false;
      const uint64_t* row = rows.row(f);
      uint8_t* column = out + f * n;
      for (int64_t s = 0; s < n; ++s) column[s] = sample_value(row, s) ? 1 : 0;
    }
    return true;
  }
  // The packing's block step backwards: the eight row bytes of a block, one
  // per feature, shifted right by 7..0 and masked give each sample's eight
  // values.
  const int64_t groups = (n + 7) / 8;
  const int64_t block_end = m / 8 * 8;
  for (int64_t g = 0; g < groups; ++g) {
    if (stop_requested(stop)) return false;
    const int64_t first_sample = g * 8;
    const int samples = static_cast<int>(std::min<int64_t>(8, n - first_sample));
    const int64_t byte = group_byte(g);
    uint8_t* base = out + first_sample * m;
    for (int64_t f = 0; f < block_end; f += 8) {
      uint64_t gathered = 0;
      for (int j = 0; j < 8; ++j) {
        gathered |= static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(rows.row(f + j))[byte])
                    << (8 * j);
      }
      for (int k = 0; k < samples; ++k) {
        const uint64_t bytes = (gathered >> (7 - k)) & kLowBits;
        std::memcpy(base + k * m + f, &bytes, sizeof bytes);
      }
    }
    for (int64_t f = block_end; f < m; ++f) {
      for (int k = 0; k < samples; ++k) {
        base[k * m + f] = sample_value(rows.row(f), first_sample + k) ? 1 : 0;
      }
    }
  }
  return true;
}

}  // namespace mrmr::detail
