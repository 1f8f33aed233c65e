/*
 * Scores one candidate through the shared MID formula.
 */
#include "select/criteria.h"

float score_candidate(float relevance, float redundancy_sum, float selected_count) {
  // Divides by selected_count, so at least one pick must exist.
  return mid_score(relevance, redundancy_sum, selected_count);
}
