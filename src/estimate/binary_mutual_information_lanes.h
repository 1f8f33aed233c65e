// The arithmetic of binary_mutual_information on kLogLanes pairs at once,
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

inline constexpr int kLanes = kLogLanes;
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

// One joint cell's term p * log((p / px) / py), added where its count is
// above 0. kFirstOne and kSecondOne name the cell.
template <bool kFirstOne, bool kSecondOne, class Log>
inline FloatLanes add_cell_lanes(int32_t n, int32_t first_ones, float nf, float px,
                                 const SecondColumns& second, FloatLanes sum) {
  const IntLanes b = second.both;
  const IntLanes s = second.ones;
  IntLanes joint;
  if constexpr (kFirstOne) {
    joint = kSecondOne ? b : first_ones - b;
  } else {
    joint = kSecondOne ? s - b : (n - first_ones) - s + b;
  }
  const FloatLanes py = kSecondOne ? second.one : second.zero;
  const FloatLanes p = __builtin_convertvector(joint, FloatLanes) / nf;
  const FloatLanes ratio = (p / px) / py;
  // An empty cell adds nothing; its lane takes the logarithm of 1.
  const IntLanes counted = joint > 0;
  const FloatLanes log_q = Log::lanes(select(counted, ratio, broadcast(1.0f)));
  const FloatLanes term = log_q * p;
  return select(counted, sum + term, sum);
}

// The value of binary_mutual_information(n, first_ones, second.ones[i],
// second.both[i], first, marginals of lane i) in every lane i; log_two is the
// logarithm of 2 by the process's logf.
template <class Log>
inline FloatLanes binary_mutual_information_lanes(int32_t n, int32_t first_ones,
                                                  BinaryMarginals first,
                                                  const SecondColumns& second, float log_two) {
  const float nf = static_cast<float>(n);
  FloatLanes sum = {};
  // The estimator's cell order: (0,0), (1,0), (0,1), (1,1), the first value
  // varying fastest.
  sum = add_cell_lanes<false, false, Log>(n, first_ones, nf, first.zero, second, sum);
  sum = add_cell_lanes<true, false, Log>(n, first_ones, nf, first.one, second, sum);
  sum = add_cell_lanes<false, true, Log>(n, first_ones, nf, first.zero, second, sum);
  sum = add_cell_lanes<true, true, Log>(n, first_ones, nf, first.one, second, sum);
  return sum / log_two;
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
