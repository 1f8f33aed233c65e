// The table logarithm with AVX-512: sixteen floats in one 512-bit register,
// widened to two registers of eight doubles, the table's sixteen rows looked
// up by one two-source permutation per column. The same operations in the
// same order as table_log_normal, so the same bits. Built for AVX-512F by
// its target attribute alone; call it only where the CPU has AVX-512F and
// AVX-512VL (its kernel set decides). Only in builds with the x86 vector code.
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

// The polynomial of eight lanes in double, rounded to float: z and the
// exponent k of each lane, and tmp >> kRowShift, whose low four bits are the
// row.
__attribute__((target("avx2,avx512f,avx512vl"))) static inline __m256 table_log8_double(
    __m256 z_float, __m256i k, __m256i row_bits) {
  const __m512i row = widen_unsigned(row_bits);
  const __m512d invc = lookup_column(kInvcColumn, row);
  const __m512d logc = lookup_column(kLogcColumn, row);
  const __m512d z = widen_float(z_float);
  const __m512d r = _mm512_sub_pd(_mm512_mul_pd(z, invc), _mm512_set1_pd(1.0));
  const __m512d y0 = _mm512_add_pd(logc, _mm512_mul_pd(widen_int(k), _mm512_set1_pd(kLn2)));
  const __m512d r2 = _mm512_mul_pd(r, r);
  __m512d y = _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(kA1), r), _mm512_set1_pd(kA2));
  y = _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(kA0), r2), y);
  y = _mm512_add_pd(_mm512_mul_pd(y, r2), _mm512_add_pd(y0, r));
  return narrow(y);
}

// Sixteen floats: the integer steps in one 512-bit register, the polynomial
// in two halves of eight doubles.
using Half = int32_t __attribute__((vector_size(32)));
using Whole = int32_t __attribute__((vector_size(64)));
using WholeUnsigned = uint32_t __attribute__((vector_size(64)));

// The low and the high eight lanes of sixteen. Functions of their own, with
// the target: a lambda would not take the enclosing function's target in
// every compiler, and passing a 512-bit vector without it changes the ABI.
__attribute__((target("avx2,avx512f,avx512vl"))) static inline __m256i low_half(Whole v) {
  return reinterpret_cast<__m256i>(__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7));
}
__attribute__((target("avx2,avx512f,avx512vl"))) static inline __m256i high_half(Whole v) {
  return reinterpret_cast<__m256i>(__builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15));
}

__attribute__((target("avx2,avx512f,avx512vl"))) static inline __m512 table_log16_avx512(
    __m512 x) {
  // The integer steps in the compiler's vector operations: the intrinsics
  // of the shifts and of the extraction of a half trip the same false
  // warning.
  const __m512i ix = _mm512_castps_si512(x);
  const __m512i tmp = _mm512_sub_epi32(ix, _mm512_set1_epi32(static_cast<int>(kOffset)));
  const Whole k = reinterpret_cast<Whole>(tmp) >> 23;
  const auto iz = reinterpret_cast<Whole>(_mm512_sub_epi32(
      ix, _mm512_and_si512(tmp, _mm512_set1_epi32(static_cast<int>(kExponentMask)))));
  const auto row = reinterpret_cast<Whole>(reinterpret_cast<WholeUnsigned>(tmp) >> kRowShift);
  const auto y_low = reinterpret_cast<Half>(
      table_log8_double(_mm256_castsi256_ps(low_half(iz)), low_half(k), low_half(row)));
  const auto y_high = reinterpret_cast<Half>(
      table_log8_double(_mm256_castsi256_ps(high_half(iz)), high_half(k), high_half(row)));
  __m512 y = reinterpret_cast<__m512>(__builtin_shufflevector(
      y_low, y_high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  // Lanes outside the normal positive range: ix - smallest normal is, as an
  // unsigned word, at least infinity - smallest normal.
  const __mmask16 outside = _mm512_cmp_epu32_mask(
      _mm512_sub_epi32(ix, _mm512_set1_epi32(static_cast<int>(kSmallestNormal))),
      _mm512_set1_epi32(static_cast<int>(kInfinity - kSmallestNormal)), _MM_CMPINT_NLT);
  if (__builtin_expect(outside != 0, 0)) {
    alignas(64) float in[16];
    alignas(64) float out[16];
    _mm512_store_ps(in, x);
    _mm512_store_ps(out, y);
    platform_log_where(in, out, 16, outside);
    y = _mm512_load_ps(out);
  }
  return y;
}

}  // namespace mrmr::detail::table_log_detail

#endif
