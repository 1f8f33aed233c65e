// How much memory this machine has at all: a request beyond it cannot be
// met, however the system's allocator and overcommit are set up.
#pragma once

#include <cstdint>

namespace mrmr::detail {

// Physical memory plus swap, in bytes; INT64_MAX when it cannot be told.
int64_t installed_memory_bytes();

}  // namespace mrmr::detail
