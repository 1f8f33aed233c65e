// Re-coding of class labels into dense ranks 0..k-1.
#pragma once

#include <cstdint>

namespace mrmr::detail {

// Replaces every label by its rank among the distinct label values, in
// ascending order of value. n >= 1. Any 16-bit labels are accepted: the range
// is computed in 32 bits. Returns false if the rank table cannot be allocated.
// A label equal to its rank is not written.
bool recode_labels(int16_t* labels, int32_t n);

// Number of distinct values among the n labels.
int32_t count_distinct_labels(const int16_t* labels, int64_t n);

}  // namespace mrmr::detail
