/*
 * Counts the CPUs in the process's affinity mask, so a pinned process gets fewer; failing that,
 * asks the standard library, whose 0 means unknown.
 */
#include "threads/hardware_threads.h"

#include <sched.h>

#include <thread>

namespace mrmr::detail {

int32_t available_hardware_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? static_cast<int32_t>(count) : 1;
}

}  // namespace mrmr::detail
