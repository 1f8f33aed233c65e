// The information that a candidate and a pick hold together about the
// class labels: I(X,W;Y) and H(X,W,Y) from the bit planes of both columns
// (leveled_mutual_information.h; a binary column is one of two levels, its
// row the plane of value 1).
//
// The joint variable (X, W) takes the value x + L_X * w. Its table against
// the labels has L_X * L_W * C cells in the estimator's order: the joint
// value major, the class minor, so cell (x + L_X * w) * C + a. The counts
// n(x, w, a) of two values above 0 are |plane x AND plane w AND class a|
// (the last class from the count of the pair of planes); those with a value
// 0 follow from the counts of each column per value and class. Both terms
// are sums of cell_terms.h in that order:
//   I(X,W;Y) = sum p * log((p / p(a)) / p(x, w)) / log 2
//   H(X,W,Y) = -(sum p * log p) / log 2
// so they have the bits of the plain estimate over the same coded values.
#pragma once

#include <cstdint>
#include <vector>

#include "estimate/class_counts.h"
#include "estimate/leveled_mutual_information.h"

namespace mrmr::detail {

// The counts of a column per value and class, n(v, a) at v * C + a.
void count_value_classes(const LevelEstimator& estimator, const ClassLayout& layout,
                         const LevelColumn& column, int64_t* counts);

// A worker's room for the three-way counts of columns of at most `levels`
// levels.
class ThreeWayRoom {
 public:
  void prepare(const ClassLayout& layout, int64_t words, int32_t levels);

  std::vector<uint64_t> both_row;   // plane x AND plane w
  std::vector<int64_t> candidate;   // a candidate's counts per value and class
  std::vector<int64_t> cells;       // n(x, w, a) for one w, or every w when they fit
  std::vector<int64_t> pairs;       // per x and class, summed over w above 0
  std::vector<float> class_probability;
};

struct ThreeWayTerms {
  float joint_relevance;  // I(X,W;Y)
  float joint_entropy;    // H(X,W,Y), when asked for; else 0
};

// The terms of candidate x against pick w, given the counts of each per
// value and class (count_value_classes).
ThreeWayTerms three_way_terms(const LevelEstimator& estimator, const ClassLayout& layout,
                              const LevelColumn& x, const LevelColumn& w,
                              const int64_t* candidate_counts, const int64_t* pick_counts,
                              bool entropy, ThreeWayRoom& room);

}  // namespace mrmr::detail
