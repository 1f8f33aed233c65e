// Threads with small stacks for the workers of a run. Their work is a few
// calls deep over tables on the heap, so a fraction of the default 8 MiB
// stack is plenty, and many of them fit under an address-space limit.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace mrmr::detail {

// The stack of each worker thread (more in sanitizer builds, whose checks
// use stack of their own).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kWorkerStackBytes = std::size_t{4} << 20;
#else
inline constexpr std::size_t kWorkerStackBytes = std::size_t{512} << 10;
#endif

// Starts body(argument) on a new thread with a stack of kWorkerStackBytes.
// False when it cannot be started (memory, a limit on threads): the caller
// then has fewer threads, not a failure.
bool start_small_thread(pthread_t& thread, void* (*body)(void*), void* argument);

}  // namespace mrmr::detail
