// The AND-popcount with the vector population count of AVX-512 as a function
// (this file only is built for those instructions); the AVX-512 kernel set
// (arithmetic_kernels.h) runs it on CPUs that have them.
#include "estimate/and_popcount_vpopcnt.h"

#include "estimate/and_popcount.h"

namespace mrmr::detail {

int64_t and_popcount_vpopcnt(const uint64_t* a, const uint64_t* b, int64_t words) {
  return and_popcount_detail::vpopcnt_and_popcount(a, b, words);
}

}  // namespace mrmr::detail
