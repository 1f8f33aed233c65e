#include "library/pack_bits.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "estimate/bit_rows.h"

static_assert(std::endian::native == std::endian::little,
              "the byte placement below assumes little-endian words");

namespace {

// In every byte of a word, the bits above bit 0: set in some byte when a
// value is neither 0 nor 1.
constexpr uint64_t kHighBits = 0xFEFEFEFEFEFEFEFEULL;
constexpr uint64_t kLowBits = 0x0101010101010101ULL;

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

void clear_rows(FeatureMatrix& out) {
  std::memset(out.words.get(), 0,
              static_cast<std::size_t>(out.feature_count * out.words_per_row) * sizeof(uint64_t));
}

// Column-major: every feature's samples are adjacent bytes.
bool pack_columns(const uint8_t* values, int64_t n, FeatureMatrix& out) {
  uint64_t high = 0;
  const int64_t whole = n / kBitsPerWord;
  for (int64_t f = 0; f < out.feature_count; ++f) {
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
      tail |= static_cast<uint64_t>(column[s] & 1) << (63 - (s & 63));
    }
    int64_t w = whole;
    if (n % kBitsPerWord != 0) row[w++] = tail;
    for (; w < out.words_per_row; ++w) row[w] = 0;
  }
  return (high & kHighBits) == 0;
}

// Row-major: a block of eight samples by eight features is eight word loads,
// one from each sample; shifting the loads of samples 0..7 by 7..0 and
// adding them gives, in byte j, the bits of the eight samples for feature j.
// Features are taken in strips, so that the output bytes being filled stay
// in cache while every sample passes.
constexpr int64_t kStripFeatures = 256;

bool pack_rows(const uint8_t* values, int64_t n, int64_t m, FeatureMatrix& out) {
  clear_rows(out);
  uint64_t high = 0;
  const int64_t groups = (n + 7) / 8;
  for (int64_t strip = 0; strip < m; strip += kStripFeatures) {
    const int64_t strip_end = std::min(m, strip + kStripFeatures);
    const int64_t block_end = strip + (strip_end - strip) / 8 * 8;
    for (int64_t g = 0; g < groups; ++g) {
      const int64_t first_sample = g * 8;
      const int samples = static_cast<int>(std::min<int64_t>(8, n - first_sample));
      const int64_t byte = group_byte(g);
      const uint8_t* base = values + first_sample * m;
      for (int64_t f = strip; f < block_end; f += 8) {
        uint64_t gathered = 0;
        for (int k = 0; k < samples; ++k) {
          const uint64_t bytes = load8(base + k * m + f);
          high |= bytes;
          gathered |= bytes << (7 - k);
        }
        for (int j = 0; j < 8; ++j) {
          reinterpret_cast<uint8_t*>(out.row(f + j))[byte] =
              static_cast<uint8_t>(gathered >> (8 * j));
        }
      }
      for (int64_t f = block_end; f < strip_end; ++f) {
        unsigned bits = 0;
        for (int k = 0; k < samples; ++k) {
          const uint8_t v = base[k * m + f];
          high |= v;
          bits |= static_cast<unsigned>(v & 1) << (7 - k);
        }
        reinterpret_cast<uint8_t*>(out.row(f))[byte] = static_cast<uint8_t>(bits);
      }
    }
  }
  return (high & kHighBits) == 0;
}

}  // namespace

bool pack_bytes(const uint8_t* values, const ValueGrid& grid, FeatureMatrix& out) {
  return grid.row_major ? pack_rows(values, grid.samples, grid.features, out)
                        : pack_columns(values, grid.samples, out);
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

void unpack_bytes(const FeatureMatrix& rows, const ValueGrid& grid, uint8_t* out) {
  const int64_t n = grid.samples;
  const int64_t m = grid.features;
  if (!grid.row_major) {
    for (int64_t f = 0; f < m; ++f) {
      const uint64_t* row = rows.row(f);
      uint8_t* column = out + f * n;
      for (int64_t s = 0; s < n; ++s) column[s] = sample_value(row, s) ? 1 : 0;
    }
    return;
  }
  // The packing's block step backwards: the eight row bytes of a block, one
  // per feature, shifted right by 7..0 and masked give each sample's eight
  // values.
  const int64_t groups = (n + 7) / 8;
  const int64_t block_end = m / 8 * 8;
  for (int64_t g = 0; g < groups; ++g) {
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
}
