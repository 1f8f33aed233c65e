/*
 * Picks by one forward scan, in which the strict comparison keeps the earlier of two equal scores.
 */
#include "reference/best_candidate.h"

namespace reference {

int32_t best_candidate(const float* scores, int32_t count, const int32_t* mask) {
  if (count < 2) return 0;
  int32_t best = 0;
  float best_score = 0.0f;
  bool found = false;
  for (int32_t i = 0; i < count; ++i) {
    if (mask[i] <= 0) continue;
    // Without found, a first candidate scoring 0 or less could not replace the initial best_score.
    if (!found || scores[i] > best_score) {
      best = i;
      best_score = scores[i];
      found = true;
    }
  }
  return best;
}

}  // namespace reference
