// The table logarithm with AVX-512: eight floats widened to eight doubles in
// one 512-bit register, the table's sixteen rows looked up by one two-source
// permutation per column. The same operations in the same order as
// table_log_normal, so the same bits. Built for AVX-512F by its target
// attribute alone; call it only where the CPU has AVX-512F and AVX-512VL
// (the dispatch decides). Only in builds with the x86 vector code.
#pragma once

#if defined(MRMR_X86_VECTOR)

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "estimate/table_log.h"
#include "estimate/table_log_avx2.h"

namespace mrmr::detail::table_log_detail {

struct alignas(64) TableColumn {
  double rows[16];
};

constexpr TableColumn table_column(double Row::*column) {
  TableColumn values{};
  for (int i = 0; i < 16; ++i) values.rows[i] = kRows[i].*column;
  return values;
}

inline constexpr TableColumn kInvcColumn = table_column(&Row::invc);
inline constexpr TableColumn kLogcColumn = table_column(&Row::logc);

// column[row] for eight lanes, row in 0..15.
__attribute__((target("avx2,avx512f,avx512vl"))) static inline __m512d lookup_column(
    const TableColumn& column, __m512i row) {
  return _mm512_permutex2var_pd(_mm512_load_pd(column.rows), row, _mm512_load_pd(column.rows + 8));
}

// The widenings and the narrowing as single instructions, by the masked
// forms of the intrinsics with every lane kept: the unmasked forms trip a
// false warning about an undefined source in this compiler, and the
// compiler's own vector conversions are built as two halves.
__attribute__((target("avx2,avx512f,avx512vl"))) static inline __m512i widen_unsigned(__m256i x) {
  return _mm512_maskz_cvtepu32_epi64(0xff, x);
}

__attribute__((target("avx2,avx512f,avx512vl"))) static inline __m512d widen_int(__m256i x) {
  return _mm512_maskz_cvtepi32_pd(0xff, x);
}

__attribute__((target("avx2,avx512f,avx512vl"))) static inline __m512d widen_float(__m256 x) {
  return _mm512_maskz_cvtps_pd(0xff, x);
}

__attribute__((target("avx2,avx512f,avx512vl"))) static inline __m256 narrow(__m512d x) {
  return _mm512_maskz_cvtpd_ps(0xff, x);
}

__attribute__((target("avx2,avx512f,avx512vl"))) static inline __m256 table_log8_avx512(
    __m256 x) {
  const __m256i ix = _mm256_castps_si256(x);
  const __m256i tmp = _mm256_sub_epi32(ix, _mm256_set1_epi32(static_cast<int>(kOffset)));
  const __m256i k = _mm256_srai_epi32(tmp, 23);
  const __m256i iz = _mm256_sub_epi32(
      ix, _mm256_and_si256(tmp, _mm256_set1_epi32(static_cast<int>(kExponentMask))));
  // Only the low four bits of each index count.
  const __m512i row = widen_unsigned(_mm256_srli_epi32(tmp, kRowShift));
  const __m512d invc = lookup_column(kInvcColumn, row);
  const __m512d logc = lookup_column(kLogcColumn, row);
  const __m512d z = widen_float(_mm256_castsi256_ps(iz));
  const __m512d r = _mm512_sub_pd(_mm512_mul_pd(z, invc), _mm512_set1_pd(1.0));
  const __m512d y0 = _mm512_add_pd(logc, _mm512_mul_pd(widen_int(k), _mm512_set1_pd(kLn2)));
  const __m512d r2 = _mm512_mul_pd(r, r);
  __m512d y = _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(kA1), r), _mm512_set1_pd(kA2));
  y = _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(kA0), r2), y);
  y = _mm512_add_pd(_mm512_mul_pd(y, r2), _mm512_add_pd(y0, r));
  // Lanes outside the normal positive range: ix - smallest normal is, as an
  // unsigned word, at least infinity - smallest normal.
  const __mmask8 outside = _mm256_cmp_epu32_mask(
      _mm256_sub_epi32(ix, _mm256_set1_epi32(static_cast<int>(kSmallestNormal))),
      _mm256_set1_epi32(static_cast<int>(kInfinity - kSmallestNormal)), _MM_CMPINT_NLT);
  return outside == 0 ? narrow(y) : platform_log_where(x, narrow(y), outside);
}

}  // namespace mrmr::detail::table_log_detail

#endif
