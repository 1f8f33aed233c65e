// The natural logarithm of single-precision floats by the method of the C
// library we build against: a 16-row table of 1/c and log(c), a degree-3
// polynomial in double, one rounding to float. For every normal positive
// float it gives the bits of that library's logf; whether the running
// process's logf agrees is checked at run time (log_lanes_agree) before the
// estimator trusts it. Anything outside the normal positive range goes to
// the platform's logf itself.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace mrmr::detail {

namespace table_log_detail {

inline constexpr double kLn2 = 0x1.62e42fefa39efp-1;
inline constexpr double kA0 = -0x1.00ea348b88334p-2;
inline constexpr double kA1 = 0x1.5575b0be00b6ap-2;
inline constexpr double kA2 = -0x1.ffffef20a4123p-2;
// x is written as 2^k z with z in [kOffset, 2 kOffset) as bit patterns; the
// row is the top four mantissa bits of z counted from kOffset.
inline constexpr uint32_t kOffset = 0x3f330000;
inline constexpr int kRowShift = 19;
inline constexpr uint32_t kExponentMask = 0x1ffu << 23;

struct Row {
  double invc;
  double logc;
};

inline constexpr Row kRows[16] = {
    {0x1.661ec79f8f3bep+0, -0x1.57bf7808caadep-2},
    {0x1.571ed4aaf883dp+0, -0x1.2bef0a7c06ddbp-2},
    {0x1.49539f0f010bp+0, -0x1.01eae7f513a67p-2},
    {0x1.3c995b0b80385p+0, -0x1.b31d8a68224e9p-3},
    {0x1.30d190c8864a5p+0, -0x1.6574f0ac07758p-3},
    {0x1.25e227b0b8eap+0, -0x1.1aa2bc79c81p-3},
    {0x1.1bb4a4a1a343fp+0, -0x1.a4e76ce8c0e5ep-4},
    {0x1.12358f08ae5bap+0, -0x1.1973c5a611cccp-4},
    {0x1.0953f419900a7p+0, -0x1.252f438e10c1ep-5},
    {0x1p+0, 0x0p+0},
    {0x1.e608cfd9a47acp-1, 0x1.aa5aa5df25984p-5},
    {0x1.ca4b31f026aap-1, 0x1.c5e53aa362eb4p-4},
    {0x1.b2036576afce6p-1, 0x1.526e57720db08p-3},
    {0x1.9c2d163a1aa2dp-1, 0x1.bc2860d22477p-3},
    {0x1.886e6037841edp-1, 0x1.1058bc8a07ee1p-2},
    {0x1.767dcf5534862p-1, 0x1.4043057b6ee09p-2},
};

// The smallest normal float and the bit pattern of infinity.
inline constexpr uint32_t kSmallestNormal = 0x00800000;
inline constexpr uint32_t kInfinity = 0x7f800000;

inline bool normal_positive(uint32_t ix) { return ix - kSmallestNormal < kInfinity - kSmallestNormal; }

// The table method for a normal positive x (bit pattern ix); every
// multiplication and addition rounded on its own.
inline float table_log_normal(uint32_t ix) {
  const uint32_t tmp = ix - kOffset;
  const uint32_t i = (tmp >> kRowShift) % 16;
  const int32_t k = static_cast<int32_t>(tmp) >> 23;
  const uint32_t iz = ix - (tmp & kExponentMask);
  const double z = static_cast<double>(std::bit_cast<float>(iz));
  const double r = z * kRows[i].invc - 1.0;
  const double y0 = kRows[i].logc + static_cast<double>(k) * kLn2;
  const double r2 = r * r;
  double y = kA1 * r + kA2;
  y = kA0 * r2 + y;
  y = y * r2 + (y0 + r);
  return static_cast<float>(y);
}

}  // namespace table_log_detail

// The logarithm of one float, with no call for a normal positive one.
inline float table_log(float x) {
  const uint32_t ix = std::bit_cast<uint32_t>(x);
  if (!table_log_detail::normal_positive(ix)) return ::logf(x);
  return table_log_detail::table_log_normal(ix);
}

// Logarithms of kLogLanes floats at once: out[i] = log(in[i]). Both arrays
// are aligned to 32 bytes.
inline constexpr int kLogLanes = 16;
using LogLanesFunction = void (*)(const float* in, float* out);

// The table method a lane at a time, on any CPU.
void table_log_lanes_portable(const float* in, float* out);
// The table method with AVX2, four doubles a register, eight floats at a
// time; and sixteen floats in one 512-bit register, eight doubles in each of
// two (AVX-512F and VL). Only in builds with the x86 vector code, for CPUs
// that run their kernel sets (arithmetic_kernels.h).
void table_log_lanes_avx2(const float* in, float* out);
void table_log_lanes_avx512(const float* in, float* out);
// The process's own logf a lane at a time: the reference, and the fallback
// when the table method disagrees with it.
void platform_log_lanes(const float* in, float* out);

// Whether `lanes` gives the process's logf bit for bit on a fixed spread of
// inputs covering what the estimator can ask for with sample_count samples:
// ratios of counts between 1 / sample_count^2 and sample_count^2, with both
// ends of every table row in every binade there, the ends of each binade and
// 32 values a binade in between (1024 to 4096 in all).
bool log_lanes_agree(LogLanesFunction lanes, int64_t sample_count);

}  // namespace mrmr::detail
