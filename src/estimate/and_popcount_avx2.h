// AVX2 AND-popcount: nibble lookup with vpshufb, byte sums with vpsadbw.
// For files built for AVX2 and POPCNT (by their flags or by a target pragma
// before this header); internal linkage, as in and_popcount_scalar.h.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "estimate/and_popcount_scalar.h"

namespace mrmr::detail {

namespace and_popcount_detail {
namespace {

inline __m256i popcount_bytes(__m256i v) {
  const __m256i lookup = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1,
                                          1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low_mask = _mm256_set1_epi8(0x0f);
  const __m256i low = _mm256_and_si256(v, low_mask);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_mask);
  return _mm256_add_epi8(_mm256_shuffle_epi8(lookup, low), _mm256_shuffle_epi8(lookup, high));
}

inline __m256i and_load(const uint64_t* a, const uint64_t* b, int64_t i) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
  const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
  return _mm256_and_si256(x, y);
}

inline int64_t vector_and_popcount(const uint64_t* a, const uint64_t* b, int64_t words) {
  __m256i total = _mm256_setzero_si256();
  int64_t i = 0;
  // Blocks of 16 words: four vectors of byte counts (at most 4 x 8 = 32 per
  // byte) are summed into 64-bit lanes once per block.
  for (; i + 16 <= words; i += 16) {
    __m256i bytes = popcount_bytes(and_load(a, b, i));
    bytes = _mm256_add_epi8(bytes, popcount_bytes(and_load(a, b, i + 4)));
    bytes = _mm256_add_epi8(bytes, popcount_bytes(and_load(a, b, i + 8)));
    bytes = _mm256_add_epi8(bytes, popcount_bytes(and_load(a, b, i + 12)));
    total = _mm256_add_epi64(total, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
  }
  for (; i + 4 <= words; i += 4) {
    total = _mm256_add_epi64(
        total, _mm256_sad_epu8(popcount_bytes(and_load(a, b, i)), _mm256_setzero_si256()));
  }
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), total);
  int64_t sum = static_cast<int64_t>(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
  return sum + scalar_and_popcount(a + i, b + i, words - i);
}

}  // namespace
}  // namespace and_popcount_detail

}  // namespace mrmr::detail
