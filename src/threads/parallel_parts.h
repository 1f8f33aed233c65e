// Work cut into parts that run at once, for the one-off passes over a whole
// dataset (reading it, packing it): threads started for the pass and joined
// at its end, apart from the worker pool that the ranking keeps.
#pragma once

#include <cstdint>
#include <functional>

namespace mrmr::detail {

// Calls part(p) for every p in [0, parts) and returns when all are done:
// part 0 on the calling thread, each other part on a thread started for it.
// A part whose thread cannot be started runs on the calling thread too. A
// part that throws std::bad_alloc ends its own work only; once all are over
// run_parts throws std::bad_alloc on the calling thread.
void run_parts(int64_t parts, const std::function<void(int64_t)>& part);

}  // namespace mrmr::detail
