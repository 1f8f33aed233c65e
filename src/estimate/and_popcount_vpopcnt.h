// AND-popcount with the vector population count of AVX-512 (VPOPCNTDQ) on
// 256-bit registers (AVX-512VL): one instruction per four words. For files
// built for those instructions (by their flags or by a target pragma before
// this header); internal linkage, as in and_popcount_scalar.h.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "estimate/and_popcount_scalar.h"

namespace mrmr::detail {

namespace and_popcount_detail {
namespace {

inline __m256i and_popcount_words4(const uint64_t* a, const uint64_t* b, int64_t i) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
  const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
  return _mm256_popcnt_epi64(_mm256_and_si256(x, y));
}

inline int64_t vpopcnt_and_popcount(const uint64_t* a, const uint64_t* b, int64_t words) {
  // Two sums, so that the additions of one row overlap.
  __m256i total0 = _mm256_setzero_si256();
  __m256i total1 = _mm256_setzero_si256();
  int64_t i = 0;
  for (; i + 8 <= words; i += 8) {
    total0 = _mm256_add_epi64(total0, and_popcount_words4(a, b, i));
    total1 = _mm256_add_epi64(total1, and_popcount_words4(a, b, i + 4));
  }
  if (i + 4 <= words) {
    total0 = _mm256_add_epi64(total0, and_popcount_words4(a, b, i));
    i += 4;
  }
  const __m256i total = _mm256_add_epi64(total0, total1);
  const __m128i pair =
      _mm_add_epi64(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
  const int64_t sum = _mm_cvtsi128_si64(pair) + _mm_extract_epi64(pair, 1);
  return sum + scalar_and_popcount(a + i, b + i, words - i);
}

}  // namespace
}  // namespace and_popcount_detail

}  // namespace mrmr::detail
