// What a dataset may hold: the bounds that the readers check, the messages
// quote and the engine relies on.
#pragma once

#include <cstdint>

namespace mrmr {

// At most this many distinct labels in a dataset.
inline constexpr int64_t kMaxClasses = 1600;
// The sample count and the feature count lie between 1 and this.
inline constexpr int64_t kMaxCount = 2147483647;

}  // namespace mrmr
