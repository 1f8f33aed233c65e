// The AVX2 AND-popcount as a function (this file only is built for AVX2);
// the AVX2 kernel set (arithmetic_kernels.h) runs it on CPUs that have it.
#include "estimate/and_popcount_avx2.h"

#include "estimate/and_popcount.h"

namespace mrmr::detail {

int64_t and_popcount_avx2(const uint64_t* a, const uint64_t* b, int64_t words) {
  return and_popcount_detail::vector_and_popcount(a, b, words);
}

}  // namespace mrmr::detail
