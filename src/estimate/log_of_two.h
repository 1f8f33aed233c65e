// The divisor that turns a sum of natural logarithms into bits.
#pragma once

#include <cmath>

namespace mrmr::detail {

// The logarithm of 2 from the same logf as every term, taken at run time
// rather than folded by the compiler, once per process.
inline float log_of_two() {
  static const float value = [] {
    volatile float two = 2.0f;
    return ::logf(two);
  }();
  return value;
}

}  // namespace mrmr::detail
