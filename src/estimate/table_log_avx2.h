// The table logarithm with AVX2: eight floats, widened to double in two
// halves of four. Built for AVX2 by its target attribute alone, so that any
// file may include it; call it only where the CPU has AVX2 (the dispatch
// decides). Only in builds with the x86 vector code.
#pragma once

#if defined(MRMR_X86_VECTOR)

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "estimate/table_log.h"

namespace mrmr::detail::table_log_detail {

// The logarithm of four normal positive floats given as the pieces of their
// bit patterns: z, the exponent k and the table rows row[0..3].
__attribute__((target("avx2"))) static inline __m128 table_log4_avx2(__m128 z_float, __m128i k,
                                                                      const int32_t* row) {
  const __m256d z = _mm256_cvtps_pd(z_float);
  // A row is the pair (invc, logc): four 16-byte loads, then a transpose.
  const auto pair = [](int32_t i) { return _mm_loadu_pd(&kRows[i].invc); };
  const __m256d rows02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair(row[0])), pair(row[2]), 1);
  const __m256d rows13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair(row[1])), pair(row[3]), 1);
  const __m256d invc = _mm256_unpacklo_pd(rows02, rows13);
  const __m256d logc = _mm256_unpackhi_pd(rows02, rows13);
  const __m256d r = _mm256_sub_pd(_mm256_mul_pd(z, invc), _mm256_set1_pd(1.0));
  const __m256d y0 =
      _mm256_add_pd(logc, _mm256_mul_pd(_mm256_cvtepi32_pd(k), _mm256_set1_pd(kLn2)));
  const __m256d r2 = _mm256_mul_pd(r, r);
  __m256d y = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(kA1), r), _mm256_set1_pd(kA2));
  y = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(kA0), r2), y);
  y = _mm256_add_pd(_mm256_mul_pd(y, r2), _mm256_add_pd(y0, r));
  return _mm256_cvtpd_ps(y);
}

__attribute__((target("avx2"))) static inline __m256 table_log8_avx2(__m256 x) {
  const __m256i ix = _mm256_castps_si256(x);
  const __m256i tmp = _mm256_sub_epi32(ix, _mm256_set1_epi32(static_cast<int>(kOffset)));
  const __m256i i = _mm256_and_si256(_mm256_srli_epi32(tmp, kRowShift), _mm256_set1_epi32(15));
  const __m256i k = _mm256_srai_epi32(tmp, 23);
  const __m256i iz =
      _mm256_sub_epi32(ix, _mm256_and_si256(tmp, _mm256_set1_epi32(static_cast<int>(kExponentMask))));
  const __m256 z = _mm256_castsi256_ps(iz);
  alignas(32) int32_t row[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(row), i);
  const __m128 low =
      table_log4_avx2(_mm256_castps256_ps128(z), _mm256_castsi256_si128(k), row);
  const __m128 high =
      table_log4_avx2(_mm256_extractf128_ps(z, 1), _mm256_extracti128_si256(k, 1), row + 4);
  __m256 y = _mm256_set_m128(high, low);
  // Lanes outside the normal positive range, as signed words: ix - smallest
  // normal is in [0, infinity - smallest normal) exactly for the normal
  // positive floats.
  const __m256i shifted = _mm256_sub_epi32(ix, _mm256_set1_epi32(static_cast<int>(kSmallestNormal)));
  const __m256i inside = _mm256_and_si256(
      _mm256_cmpgt_epi32(shifted, _mm256_set1_epi32(-1)),
      _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(kInfinity - kSmallestNormal)), shifted));
  const int outside = ~_mm256_movemask_ps(_mm256_castsi256_ps(inside)) & 0xff;
  if (outside != 0) {
    alignas(32) float in[8];
    alignas(32) float out[8];
    _mm256_store_ps(in, x);
    _mm256_store_ps(out, y);
    for (int lane = 0; lane < 8; ++lane) {
      if ((outside >> lane) & 1) out[lane] = ::logf(in[lane]);
    }
    y = _mm256_load_ps(out);
  }
  return y;
}

}  // namespace mrmr::detail::table_log_detail

#endif
