// What a dataset may hold: the bounds that the readers check, the messages
// quote and the engine relies on.
#pragma once

#include <cstdint>

namespace mrmr {

// At most this many distinct labels in a dataset.
inline constexpr int64_t kMaxClasses = 1600;
// A feature takes at most this many distinct values (levels).
inline constexpr int64_t kMaxFeatureLevels = 256;
// The sample count and the feature count lie between 1 and this.
inline constexpr int64_t kMaxCount = 2147483647;
// A ranking runs on at most this many threads, and on no more than the CPUs
// the process may use (hardware_workers()).
inline constexpr int32_t kMaxThreads = 4096;

}  // namespace mrmr
