// The pick of a selection step: the highest score among the candidates, ties
// to the lowest feature index.
#pragma once

#include <cstdint>

namespace mrmr::detail {

// A candidate with its score, as the workers' partial results carry it.
struct ScoredCandidate {
  float score = 0.0f;
  int64_t index = -1;  // -1: none yet
};

// Whether (score, index) beats the best so far: a strictly higher score, or
// the same score at a lower index. With this rule the order in which the
// candidates are met does not change the winner.
inline bool beats(float score, int64_t index, const ScoredCandidate& best) {
  return best.index < 0 || score > best.score || (score == best.score && index < best.index);
}

inline void offer(ScoredCandidate& best, float score, int64_t index) {
  if (beats(score, index, best)) best = {score, index};
}

// Folds another partial result, which may hold no candidate, into best.
inline void merge_best(ScoredCandidate& best, const ScoredCandidate& other) {
  if (other.index >= 0) offer(best, other.score, other.index);
}

}  // namespace mrmr::detail
