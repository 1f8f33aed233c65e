// The scalar loop with the popcnt instruction (this file only is built for it).
#include "estimate/and_popcount_scalar.h"

#include "estimate/and_popcount.h"

namespace mrmr::detail {

int64_t and_popcount_popcnt(const uint64_t* a, const uint64_t* b, int64_t words) {
  return and_popcount_detail::scalar_and_popcount(a, b, words);
}

}  // namespace mrmr::detail
