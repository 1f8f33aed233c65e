// AND-popcount with the vector population count of AVX-512 (VPOPCNTDQ) on
// 256-bit registers (AVX-512VL): one instruction per four words. For files
// built for those instructions (by their flags or by a target pragma before
// this header); internal linkage, as in and_popcount_scalar.h.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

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

// out[c] = the sum of the eight lanes of total[c], c = 0 to 7. Written
// with the compiler's vector shuffles, which give the same instructions as
// the intrinsics without their false warning about an undefined source.
inline void store_sums_of_eight(const __m512i total[8], int32_t* out) {
  using Words = uint64_t __attribute__((vector_size(64)));
  using Counts = int32_t __attribute__((vector_size(32)));
  Words t[8];
  for (int c = 0; c < 8; ++c) t[c] = reinterpret_cast<Words>(total[c]);
  // Neighbouring lanes of two rows added: per 128 bits, a partial sum of
  // row 2i, then of row 2i + 1.
  Words pairs[4];
  for (int i = 0; i < 4; ++i) {
    pairs[i] = __builtin_shufflevector(t[2 * i], t[2 * i + 1], 0, 8, 2, 10, 4, 12, 6, 14) +
               __builtin_shufflevector(t[2 * i], t[2 * i + 1], 1, 9, 3, 11, 5, 13, 7, 15);
  }
  // 128-bit blocks 0 and 2 of two such added to blocks 1 and 3: rows 4i
  // and 4i + 1 in blocks 0 and 1 (half of their words each), rows 4i + 2
  // and 4i + 3 in blocks 2 and 3.
  Words quads[2];
  for (int i = 0; i < 2; ++i) {
    quads[i] =
        __builtin_shufflevector(pairs[2 * i], pairs[2 * i + 1], 0, 1, 4, 5, 8, 9, 12, 13) +
        __builtin_shufflevector(pairs[2 * i], pairs[2 * i + 1], 2, 3, 6, 7, 10, 11, 14, 15);
  }
  const Words sums = __builtin_shufflevector(quads[0], quads[1], 0, 1, 4, 5, 8, 9, 12, 13) +
                     __builtin_shufflevector(quads[0], quads[1], 2, 3, 6, 7, 10, 11, 14, 15);
  const Counts counts = __builtin_convertvector(sums, Counts);
  std::memcpy(out, &counts, sizeof counts);
}

// The AND-popcounts of one row against eight others at a time, with 512-bit
// registers (AVX-512F): eight words of a row per load, the words past the
// row's end masked off (a masked load touches no memory outside its mask),
// and the eight rows' sums added up together by a transposing tree rather
// than one reduction per row. A row of at most sixteen words is held in
// registers from one call to the next.
class EightRowCounter {
 public:
  EightRowCounter(const uint64_t* a, int64_t words) : a_(a), words_(words) {
    const int64_t head = words < 8 ? words : 8;
    const int64_t tail = words < 8 ? 0 : (words < 16 ? words - 8 : 8);
    mask0_ = static_cast<__mmask8>((1u << head) - 1);
    mask1_ = static_cast<__mmask8>((1u << tail) - 1);
    a0_ = _mm512_maskz_loadu_epi64(mask0_, a);
    a1_ = _mm512_maskz_loadu_epi64(mask1_, a + 8);
  }

  // out[c] = the AND-popcount of a and rows[c], c = 0 to 7.
  void count(const uint64_t* const rows[8], int32_t* out) const {
    __m512i total[8];
    if (words_ <= 16) {
      for (int c = 0; c < 8; ++c) total[c] = words_chunk(a0_, mask0_, rows[c]);
      if (words_ > 8) {
        for (int c = 0; c < 8; ++c) {
          total[c] = _mm512_add_epi64(total[c], words_chunk(a1_, mask1_, rows[c] + 8));
        }
      }
    } else {
      for (int c = 0; c < 8; ++c) total[c] = _mm512_setzero_si512();
      int64_t i = 0;
      for (; i + 8 <= words_; i += 8) {
        const __m512i x = _mm512_loadu_si512(a_ + i);
        for (int c = 0; c < 8; ++c) {
          total[c] = _mm512_add_epi64(total[c], words_chunk(x, 0xff, rows[c] + i));
        }
      }
      if (i < words_) {
        const auto mask = static_cast<__mmask8>((1u << (words_ - i)) - 1);
        const __m512i x = _mm512_maskz_loadu_epi64(mask, a_ + i);
        for (int c = 0; c < 8; ++c) {
          total[c] = _mm512_add_epi64(total[c], words_chunk(x, mask, rows[c] + i));
        }
      }
    }
    store_sums_of_eight(total, out);
  }

 private:
  static __m512i words_chunk(__m512i x, __mmask8 mask, const uint64_t* row) {
    return _mm512_popcnt_epi64(_mm512_and_si512(x, _mm512_maskz_loadu_epi64(mask, row)));
  }

  const uint64_t* a_;
  int64_t words_;
  __mmask8 mask0_;
  __mmask8 mask1_;
  __m512i a0_;
  __m512i a1_;
};

// Two rows against eight at a time, as EightRowCounter counts one: each of
// the eight rows is read once for both.
class TwoRowCounter {
 public:
  TwoRowCounter(const uint64_t* a, const uint64_t* b, int64_t words) : a_(a), b_(b), words_(words) {}

  // out_a[c], out_b[c] = the AND-popcounts of a and of b with rows[c], c = 0 to 7.
  void count(const uint64_t* const rows[8], int32_t* out_a, int32_t* out_b) const {
    __m512i total_a[8];
    __m512i total_b[8];
    for (int c = 0; c < 8; ++c) total_a[c] = total_b[c] = _mm512_setzero_si512();
    for (int64_t i = 0; i < words_; i += 8) {
      const auto mask = static_cast<__mmask8>(words_ - i >= 8 ? 0xff : (1u << (words_ - i)) - 1);
      const __m512i a = _mm512_maskz_loadu_epi64(mask, a_ + i);
      const __m512i b = _mm512_maskz_loadu_epi64(mask, b_ + i);
      for (int c = 0; c < 8; ++c) {
        const __m512i x = _mm512_maskz_loadu_epi64(mask, rows[c] + i);
        total_a[c] = _mm512_add_epi64(total_a[c], _mm512_popcnt_epi64(_mm512_and_si512(a, x)));
        total_b[c] = _mm512_add_epi64(total_b[c], _mm512_popcnt_epi64(_mm512_and_si512(b, x)));
      }
    }
    store_sums_of_eight(total_a, out_a);
    store_sums_of_eight(total_b, out_b);
  }

 private:
  const uint64_t* a_;
  const uint64_t* b_;
  int64_t words_;
};

}  // namespace
}  // namespace and_popcount_detail

}  // namespace mrmr::detail
