// The plain pick of a selection step over an array of scores.
#pragma once

#include <cstdint>

namespace reference {

// Index of the highest score among the entries whose mark is above 0; ties go
// to the lowest index. 0 when count < 2 or when there is no candidate.
int32_t best_candidate(const float* scores, int32_t count, const int32_t* mask);

}  // namespace reference
