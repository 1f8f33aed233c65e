// How many threads this process can run at once.
#pragma once

#include <cstdint>

namespace mrmr::detail {

// The hardware threads this process may run on (at least 1).
int32_t available_hardware_threads();

}  // namespace mrmr::detail
