// The scoring criteria: the two of relevance against mean redundancy (MID,
// MIQ), scored by the engine's own loops, and the family of criteria that
// fold one term per pick into a sum or a minimum (family_ranking.h). Adding
// a criterion means one entry in family_criterion and one scoring function;
// every switch on the criterion lists every value, so one left out does not
// compile.
#pragma once

#include <algorithm>

#include "mrmr/criterion.h"

namespace mrmr::detail {

// MID: relevance minus mean redundancy, all in single precision.
inline float mid_score(float relevance, float redundancy_sum, float selected_count) {
  const float mean = redundancy_sum / selected_count;
  return relevance - mean;
}

// MIQ: relevance over (mean redundancy + 0.01); the mean in single precision,
// the sum and the quotient in double precision, rounded once at the end.
inline float miq_score(float relevance, float redundancy_sum, float selected_count) {
  const float mean = redundancy_sum / selected_count;
  const double denominator = static_cast<double>(mean) + 0.01;
  return static_cast<float>(static_cast<double>(relevance) / denominator);
}

// Whether the engine's loops of relevance and mean redundancy score the
// criterion (true) or the family ranking does.
inline bool scored_by_mean_redundancy(Criterion criterion) {
  switch (criterion) {
    case Criterion::mid:
    case Criterion::miq:
      return true;
    case Criterion::mim:
    case Criterion::mifs:
    case Criterion::jmi:
    case Criterion::disr:
    case Criterion::jmim:
    case Criterion::njmim:
    case Criterion::cmim:
    case Criterion::cife:
    case Criterion::icap:
      return false;
  }
  return false;
}

// The score of MID or MIQ (scored_by_mean_redundancy).
inline float criterion_score(Criterion criterion, float relevance, float redundancy_sum,
                             float selected_count) {
  return criterion == Criterion::miq ? miq_score(relevance, redundancy_sum, selected_count)
                                     : mid_score(relevance, redundancy_sum, selected_count);
}

// What a candidate X and a pick W give a family criterion, all in bits as
// the estimator computes them: I(W;X), I(X,W;Y), H(X,W,Y) and the pick's
// relevance I(W;Y).
struct PairTerms {
  float redundancy;
  float joint_relevance;
  float joint_entropy;
  float pick_relevance;
};

// The terms every family criterion is written with, each one float
// operation on the estimates:
//   I(X;Y|W)            = I(X,W;Y) - I(W;Y)
//   I(X;W) - I(X;W|Y)   = I(X;Y) - I(X;Y|W)   (the interaction, symmetric)
//   I(X,W;Y) / H(X,W,Y) with 0 / 0 = 0 (a single cell in use)
inline float conditional_relevance(const PairTerms& t) {
  return t.joint_relevance - t.pick_relevance;
}
inline float interaction(float relevance, const PairTerms& t) {
  return relevance - conditional_relevance(t);
}
inline float normalised_joint(const PairTerms& t) {
  return t.joint_entropy > 0.0f ? t.joint_relevance / t.joint_entropy : 0.0f;
}

// A family criterion: how a candidate's state starts (from its relevance),
// takes each pick in pick order, and gives the score (with beta for mifs).
// `fold` is one addition or one fminf: the state after picks W1 .. Wh is the
// same float however the candidates are shared among workers.
struct FamilyCriterion {
  bool redundancy;       // reads I(W;X)
  bool joint_relevance;  // reads I(X,W;Y)
  bool joint_entropy;    // reads H(X,W,Y)
  // The score never rises as picks are added (a minimum over a growing
  // set): a stale score bounds the current one from above.
  bool never_rises;
  float (*start)(float relevance);
  float (*fold)(float state, float relevance, const PairTerms& terms);
  float (*score)(float state, float relevance, float beta);
};

namespace family_detail {

inline float zero(float) { return 0.0f; }
inline float same(float relevance) { return relevance; }
inline float unbounded(float) { return __builtin_inff(); }
inline float state_itself(float state, float, float) { return state; }
inline float minimum(float a, float b) { return std::min(a, b); }

inline float mim_fold(float state, float, const PairTerms&) { return state; }
inline float mim_score(float, float relevance, float) { return relevance; }
inline float mifs_fold(float state, float, const PairTerms& t) { return state + t.redundancy; }
inline float mifs_score(float state, float relevance, float beta) {
  const float penalty = beta * state;
  return relevance - penalty;
}
inline float jmi_fold(float state, float, const PairTerms& t) { return state + t.joint_relevance; }
inline float disr_fold(float state, float, const PairTerms& t) {
  return state + normalised_joint(t);
}
inline float jmim_fold(float state, float, const PairTerms& t) {
  return minimum(state, t.joint_relevance);
}
inline float njmim_fold(float state, float, const PairTerms& t) {
  return minimum(state, normalised_joint(t));
}
inline float cmim_fold(float state, float, const PairTerms& t) {
  return minimum(state, conditional_relevance(t));
}
inline float cife_fold(float state, float relevance, const PairTerms& t) {
  return state + interaction(relevance, t);
}
inline float icap_fold(float state, float relevance, const PairTerms& t) {
  return state + std::max(0.0f, interaction(relevance, t));
}
inline float relevance_less_state(float state, float relevance, float) {
  return relevance - state;
}

}  // namespace family_detail

// The table of the family; MID and MIQ have no entry (their loops are the
// engine's own) and give a state-less entry never used.
constexpr FamilyCriterion family_criterion(Criterion criterion) {
  using namespace family_detail;
  switch (criterion) {
    case Criterion::mim:
      return {false, false, false, true, same, mim_fold, mim_score};
    case Criterion::mifs:
      return {true, false, false, false, zero, mifs_fold, mifs_score};
    case Criterion::jmi:
      return {false, true, false, false, zero, jmi_fold, state_itself};
    case Criterion::disr:
      return {false, true, true, false, zero, disr_fold, state_itself};
    case Criterion::jmim:
      return {false, true, false, true, unbounded, jmim_fold, state_itself};
    case Criterion::njmim:
      return {false, true, true, true, unbounded, njmim_fold, state_itself};
    case Criterion::cmim:
      return {false, true, false, true, same, cmim_fold, state_itself};
    case Criterion::cife:
      return {false, true, false, false, zero, cife_fold, relevance_less_state};
    case Criterion::icap:
      return {false, true, false, false, zero, icap_fold, relevance_less_state};
    case Criterion::mid:
    case Criterion::miq:
      return {false, false, false, false, zero, mim_fold, mim_score};
  }
  return {false, false, false, false, zero, mim_fold, mim_score};
}

}  // namespace mrmr::detail
