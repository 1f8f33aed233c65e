// The scalar AND-popcount loop, compiled once per instruction set by the
// files that include it (with and without the popcnt instruction).
#pragma once

#include <cstdint>

namespace mrmr::detail {

namespace and_popcount_detail {

// static: each including file keeps its own copy, built for its own instruction set.

static inline int64_t scalar_and_popcount(const uint64_t* a, const uint64_t* b, int64_t words) {
  // Four independent sums keep several popcounts in flight.
  uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  int64_t i = 0;
  for (; i + 4 <= words; i += 4) {
    s0 += static_cast<uint64_t>(__builtin_popcountll(a[i] & b[i]));
    s1 += static_cast<uint64_t>(__builtin_popcountll(a[i + 1] & b[i + 1]));
    s2 += static_cast<uint64_t>(__builtin_popcountll(a[i + 2] & b[i + 2]));
    s3 += static_cast<uint64_t>(__builtin_popcountll(a[i + 3] & b[i + 3]));
  }
  for (; i < words; ++i) s0 += static_cast<uint64_t>(__builtin_popcountll(a[i] & b[i]));
  return static_cast<int64_t>(s0 + s1 + s2 + s3);
}

}  // namespace and_popcount_detail

}  // namespace mrmr::detail
