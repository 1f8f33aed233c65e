// Work cut into parts that run at once, one thread each, for the one-off
// passes over a whole dataset (reading it, packing it) that come before the
// worker pool of the ranking exists.
#pragma once

#include <cstdint>
#include <functional>

// Calls part(p) for every p in [0, parts) and returns when all are done:
// part 0 on the calling thread, each other part on a thread started for it.
// A part whose thread cannot be started runs on the calling thread too.
void run_parts(int64_t parts, const std::function<void(int64_t)>& part);
