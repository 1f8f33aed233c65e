// The AND-popcount of the portable kernel set, built for any CPU.
#include "estimate/and_popcount.h"

#include "estimate/and_popcount_scalar.h"

namespace mrmr::detail {

int64_t and_popcount_portable(const uint64_t* a, const uint64_t* b, int64_t words) {
  return and_popcount_detail::scalar_and_popcount(a, b, words);
}

}  // namespace mrmr::detail
