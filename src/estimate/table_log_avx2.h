// The table logarithm with AVX2: eight floats, widened to double in two
// halves of four. Built for AVX2 by its target attribute alone, so that any
// file may include it; call it only where the CPU has AVX2 (its kernel set
// decides). Only in builds with the x86 vector code.
#pragma once

#if defined(MRMR_X86_VECTOR)

#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "estimate/table_log.h"

namespace mrmr::detail::table_log_detail {

// The table's doubles as 32-bit words, low and high halves apart, eight
// rows a register: a row is then a lane permutation away.
struct alignas(32) TableWords {
  int32_t low[16];
  int32_t high[16];
};

constexpr TableWords table_words(double Row::*column) {
  TableWords words{};
  for (int i = 0; i < 16; ++i) {
    const auto bits = std::bit_cast<uint64_t>(kRows[i].*column);
    words.low[i] = static_cast<int32_t>(static_cast<uint32_t>(bits));
    words.high[i] = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
  }
  return words;
}

inline constexpr TableWords kInvcWords = table_words(&Row::invc);
inline constexpr TableWords kLogcWords = table_words(&Row::logc);

// words[row] for eight lanes: the low three bits of each lane of `row`
// pick the entry within a register, the sign bit of `upper` the register.
__attribute__((target("avx2"))) static inline __m256i lookup_words(const int32_t* words,
                                                                   __m256i row, __m256 upper) {
  const __m256i first =
      _mm256_permutevar8x32_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(words)), row);
  const __m256i second = _mm256_permutevar8x32_epi32(
      _mm256_load_si256(reinterpret_cast<const __m256i*>(words + 8)), row);
  return _mm256_castps_si256(
      _mm256_blendv_ps(_mm256_castsi256_ps(first), _mm256_castsi256_ps(second), upper));
}

// The doubles of lanes 0 to 3 (second false) or 4 to 7 from the words that
// lookup_words gives in the order 0 1 4 5 2 3 6 7.
__attribute__((target("avx2"))) static inline __m256d doubles(__m256i low, __m256i high,
                                                              bool second) {
  return _mm256_castsi256_pd(second ? _mm256_unpackhi_epi32(low, high)
                                    : _mm256_unpacklo_epi32(low, high));
}

// The polynomial of four lanes in double: z, the exponent k and the row's
// invc and logc.
__attribute__((target("avx2"))) static inline __m128 table_log4_avx2(__m128 z_float, __m128i k,
                                                                      __m256d invc,
                                                                      __m256d logc) {
  const __m256d z = _mm256_cvtps_pd(z_float);
  const __m256d r = _mm256_sub_pd(_mm256_mul_pd(z, invc), _mm256_set1_pd(1.0));
  const __m256d y0 =
      _mm256_add_pd(logc, _mm256_mul_pd(_mm256_cvtepi32_pd(k), _mm256_set1_pd(kLn2)));
  const __m256d r2 = _mm256_mul_pd(r, r);
  __m256d y = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(kA1), r), _mm256_set1_pd(kA2));
  y = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(kA0), r2), y);
  y = _mm256_add_pd(_mm256_mul_pd(y, r2), _mm256_add_pd(y0, r));
  return _mm256_cvtpd_ps(y);
}

// out[lane] = the platform's logf of in[lane] for each lane of `lanes` set
// in the bit mask `outside`. Out of line: it runs only for lanes outside the
// normal positive range, which the estimator hardly ever asks for. Both
// vector versions hand such lanes here.
__attribute__((noinline, cold)) static void platform_log_where(const float* in, float* out,
                                                               int lanes, unsigned outside) {
  for (int lane = 0; lane < lanes; ++lane) {
    if ((outside >> lane) & 1) out[lane] = ::logf(in[lane]);
  }
}

// y, with the lanes of x outside the normal positive range replaced by
// the platform's logf of them.
__attribute__((target("avx2"))) static inline __m256 with_platform_log_outside(__m256 x,
                                                                                __m256 y) {
  const __m256i ix = _mm256_castps_si256(x);
  // Lanes outside the normal positive range: ix - smallest normal, as an
  // unsigned word, is below infinity - smallest normal exactly for the
  // normal positive floats (compared as signed words with the sign bit
  // flipped on both sides).
  const __m256i flip = _mm256_set1_epi32(static_cast<int>(0x80000000u));
  const __m256i shifted = _mm256_xor_si256(
      _mm256_sub_epi32(ix, _mm256_set1_epi32(static_cast<int>(kSmallestNormal))), flip);
  const __m256i inside = _mm256_cmpgt_epi32(
      _mm256_set1_epi32(static_cast<int>((kInfinity - kSmallestNormal) ^ 0x80000000u)), shifted);
  const int outside = ~_mm256_movemask_ps(_mm256_castsi256_ps(inside)) & 0xff;
  if (__builtin_expect(outside != 0, 0)) {
    alignas(32) float in[8];
    alignas(32) float out[8];
    _mm256_store_ps(in, x);
    _mm256_store_ps(out, y);
    platform_log_where(in, out, 8, static_cast<unsigned>(outside));
    y = _mm256_load_ps(out);
  }
  return y;
}

__attribute__((target("avx2"))) static inline __m256 table_log8_avx2(__m256 x) {
  const __m256i ix = _mm256_castps_si256(x);
  const __m256i tmp = _mm256_sub_epi32(ix, _mm256_set1_epi32(static_cast<int>(kOffset)));
  const __m256i k = _mm256_srai_epi32(tmp, 23);
  const __m256i iz =
      _mm256_sub_epi32(ix, _mm256_and_si256(tmp, _mm256_set1_epi32(static_cast<int>(kExponentMask))));
  const __m256 z = _mm256_castsi256_ps(iz);
  // The rows are looked up for the lanes in the order 0 1 4 5 2 3 6 7, so
  // that interleaving the low and high words gives the doubles of lanes
  // 0 to 3 in one register and of lanes 4 to 7 in the other.
  const __m256i spread = _mm256_permutevar8x32_epi32(tmp, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
  // Bits 0 to 2 of the row pick the word, bit 3 (moved to the sign) the half
  // of the table.
  const __m256i row = _mm256_srli_epi32(spread, kRowShift);
  const __m256 upper = _mm256_castsi256_ps(_mm256_slli_epi32(spread, 31 - (kRowShift + 3)));
  const __m256i invc_low = lookup_words(kInvcWords.low, row, upper);
  const __m256i invc_high = lookup_words(kInvcWords.high, row, upper);
  const __m256i logc_low = lookup_words(kLogcWords.low, row, upper);
  const __m256i logc_high = lookup_words(kLogcWords.high, row, upper);
  const __m128 low = table_log4_avx2(_mm256_castps256_ps128(z), _mm256_castsi256_si128(k),
                                     doubles(invc_low, invc_high, false),
                                     doubles(logc_low, logc_high, false));
  const __m128 high = table_log4_avx2(_mm256_extractf128_ps(z, 1), _mm256_extracti128_si256(k, 1),
                                      doubles(invc_low, invc_high, true),
                                      doubles(logc_low, logc_high, true));
  __m256 y = _mm256_set_m128(high, low);
  return with_platform_log_outside(x, y);
}

}  // namespace mrmr::detail::table_log_detail

#endif
