/*
 * Adds RAM and swap as the kernel reports them, and answers INT64_MAX when the call fails or the
 * total does not fit, so that an unknown size never reads as a small one.
 */
#include "estimate/installed_memory.h"

#include <sys/sysinfo.h>

namespace mrmr::detail {

int64_t installed_memory_bytes() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return INT64_MAX;
  // A unit of 0 is taken as one byte; multiplying by it would report no memory at all.
  const uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
  uint64_t units = 0;
  uint64_t bytes = 0;
  if (__builtin_add_overflow(static_cast<uint64_t>(info.totalram),
                             static_cast<uint64_t>(info.totalswap), &units) ||
      __builtin_mul_overflow(units, unit, &bytes) || bytes > static_cast<uint64_t>(INT64_MAX)) {
    return INT64_MAX;
  }
  return static_cast<int64_t>(bytes);
}

}  // namespace mrmr::detail
