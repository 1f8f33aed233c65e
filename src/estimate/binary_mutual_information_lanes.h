// The arithmetic of binary_mutual_information on kLanes pairs at once,
// written once for every instruction set that includes it, in the compiler's
// vector types: a file built for AVX2 gets 256-bit operations, any other the
// widest it has or one lane at a time. The logarithm is given as a type
// (Log::lanes(x) over a FloatLanes). Every lane performs the single-precision
// operations of the estimator in its order, with no contraction and nothing
// reassociated, so each lane's result has the bits of
// binary_mutual_information for its pair.
//
// Vectors of lanes go between these functions by value but never between
// files, so how a build without AVX would pass them does not matter (the
// build turns off the compiler's note about it, -Wpsabi).
//
// Everything here has internal linkage: each including file keeps its own
// copy, built for its own instruction set, and no copy built for one set can
// stand in for another's at link time.
#pragma once

#include <cmath>
#include <cstdint>

#include "estimate/binary_mutual_information.h"
#include "estimate/table_log.h"

namespace mrmr::detail {

namespace binary_lanes_detail {
namespace {

// Pairs a batch holds: eight, or as many as the including file asks for
// (MRMR_SCORING_LANES, defined before its first include).
#if defined(MRMR_SCORING_LANES)
inline constexpr int kLanes = MRMR_SCORING_LANES;
#else
inline constexpr int kLanes = 8;
#endif
using FloatLanes = float __attribute__((vector_size(4 * kLanes)));
using IntLanes = int32_t __attribute__((vector_size(4 * kLanes)));
using DoubleLanes = double __attribute__((vector_size(8 * kLanes)));

// where ? a : b, lane by lane; where holds -1 or 0 in each lane.
inline FloatLanes select(IntLanes where, FloatLanes a, FloatLanes b) {
  return reinterpret_cast<FloatLanes>((reinterpret_cast<IntLanes>(a) & where) |
                                      (reinterpret_cast<IntLanes>(b) & ~where));
}

inline FloatLanes broadcast(float value) { return FloatLanes{} + value; }

// The second columns of a batch, one lane per pair. A lane with no pair
// holds ones 0, both 0 and marginals 1: its cells are finite and its value
// is simply not used.
struct SecondColumns {
  IntLanes ones;
  IntLanes both;     // ones shared with the first column
  FloatLanes zero;   // marginals
  FloatLanes one;
};

inline void clear_lane(SecondColumns& second, int lane) {
  second.ones[lane] = 0;
  second.both[lane] = 0;
  second.zero[lane] = 1.0f;
  second.one[lane] = 1.0f;
}

// The joint counts of the four cells in the estimator's order: (0,0),
// (1,0), (0,1), (1,1), the first value varying fastest.
struct CellCounts {
  IntLanes joint[4];
};

inline CellCounts cell_counts(int32_t n, int32_t first_ones, const SecondColumns& second) {
  const IntLanes b = second.both;
  const IntLanes s = second.ones;
  return {{(n - first_ones) - s + b, first_ones - b, s - b, b}};
}

// Each cell's p = count / N and p / px, where px is the first column's
// marginal of the cell's first value. Divided in the lanes: with AVX2 that
// costs less than looking the same floats up in tables of count / N and of
// (count / N) / px filled once per run and per step, whether by gathers or
// by plain loads (both measured slower).
struct CellQuotients {
  FloatLanes p[4];
  FloatLanes p_over_px[4];
};

inline CellQuotients divide_cells(int32_t n, BinaryMarginals first, const CellCounts& counts) {
  const float nf = static_cast<float>(n);
  const float px[4] = {first.zero, first.one, first.zero, first.one};
  CellQuotients quotients;
  for (int cell = 0; cell < 4; ++cell) {
    quotients.p[cell] = __builtin_convertvector(counts.joint[cell], FloatLanes) / nf;
    quotients.p_over_px[cell] = quotients.p[cell] / px[cell];
  }
  return quotients;
}

// The mutual information of every lane from its cells' counts and
// quotients; log_two is the logarithm of 2 by the process's logf.
template <class Log>
inline FloatLanes mutual_information_of_cells(const CellCounts& counts,
                                              const CellQuotients& quotients,
                                              const SecondColumns& second, float log_two) {
  FloatLanes q[4];
  for (int cell = 0; cell < 4; ++cell) {
    const FloatLanes py = cell < 2 ? second.zero : second.one;
    const FloatLanes ratio = quotients.p_over_px[cell] / py;
    // An empty cell adds nothing; its lane takes the logarithm of 1.
    q[cell] = select(counts.joint[cell] > 0, ratio, broadcast(1.0f));
  }
  // One cell's logarithms at a time: the logarithm's constants and
  // intermediate values then fit in sixteen registers. A logarithm that has
  // thirty-two (Log::kThirtyTwoRegisters) takes the four cells' together.
  FloatLanes log_q[4];
  if constexpr (requires { Log::kThirtyTwoRegisters; }) {
#pragma GCC unroll 4
    for (int cell = 0; cell < 4; ++cell) log_q[cell] = Log::lanes(q[cell]);
  } else {
#pragma GCC unroll 1
    for (int cell = 0; cell < 4; ++cell) log_q[cell] = Log::lanes(q[cell]);
  }
  // Each cell's term p * log((p / px) / py), added where its count is above 0.
  FloatLanes sum = {};
  for (int cell = 0; cell < 4; ++cell) {
    sum = select(counts.joint[cell] > 0, sum + log_q[cell] * quotients.p[cell], sum);
  }
  return sum / log_two;
}

// The value of binary_mutual_information(n, first_ones, second.ones[i],
// second.both[i], first, marginals of lane i) in every lane i.
template <class Log>
inline FloatLanes binary_mutual_information_lanes(int32_t n, int32_t first_ones,
                                                  BinaryMarginals first,
                                                  const SecondColumns& second, float log_two) {
  const CellCounts counts = cell_counts(n, first_ones, second);
  return mutual_information_of_cells<Log>(counts, divide_cells(n, first, counts), second,
                                          log_two);
}

// The logarithms the lanes can take.
struct PlatformLog {
  static FloatLanes lanes(FloatLanes x) {
    FloatLanes y;
    for (int i = 0; i < kLanes; ++i) y[i] = ::logf(x[i]);
    return y;
  }
};

struct PortableTableLog {
  static FloatLanes lanes(FloatLanes x) {
    FloatLanes y;
    for (int i = 0; i < kLanes; ++i) y[i] = table_log(x[i]);
    return y;
  }
};

}  // namespace
}  // namespace binary_lanes_detail

}  // namespace mrmr::detail
