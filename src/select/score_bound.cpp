#include "select/score_bound.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mrmr::detail {

// ---- The most negative pair estimate ----
//
// Let u = 2^-24, the unit roundoff of single precision (round to nearest).
// A pair estimate (binary_mutual_information_batch) of n samples, n from 1
// to 2^31 - 1, sums over the joint cells c with a count j > 0, in a fixed
// order, the term
//
//   t~ = fl(logf(q) * p),  q = fl(fl(p / px) / py),
//   p = fl(fl(j) / fl(n)),  px = fl(fl(jx) / fl(n)),  py = fl(fl(jy) / fl(n)),
//
// where jx and jy are the marginal counts of the cell's two values, then
// returns fl(s~ / logf(2)) for the float sum s~ of the (at most four) terms.
//
// Exact quantities: P = j / n, Px = jx / n, Py = jy / n, R = P / (Px Py).
// The exact sum I = sum_c P ln R is the mutual information of the empirical
// joint distribution in nats, and I >= 0 (Gibbs' inequality); the P of the
// cells with j > 0 sum to 1.
//
// 1. Probabilities. Each conversion of a count to float and each division
//    has a relative error of at most u (conversions are exact below 2^24).
//    Every value here is a normal float: p, px, py >= 2^-31, q lies within
//    [2^-32, 2^32], and the products and sums below are either normal or
//    exact. So p = P (1 + a) with |a| <= (1 + u)^2 / (1 - u) - 1 <= 3.0001 u.
//
// 2. The quotient. q = (p / (px py)) (1 + e1)(1 + e2), |e1|, |e2| <= u. In
//    ln q - ln R, the conversion error of n cancels but for one factor, so
//    ln q - ln R is a sum of nine terms ln(1 + d) with |d| <= u: the
//    conversions of j, jx, jy and n, the three divisions by fl(n), e1 and
//    e2. Hence ln q = ln R + h with |h| <= 9 u / (1 - u) <= 9.001 u.
//
// 3. The logarithm. glibc's logf is within one ulp of ln q on every input
//    (its documented bound is below one ulp; tests/score_bound_test.cpp
//    checks every float in [0.5, 2) and a dense sample of the rest of the
//    range of q). The estimator relies on nothing
//    more; the vectorised scoring loops run only where their logarithm
//    gives logf's own bits (select/scoring_dispatch.h). For q != 1,
//    |ln q| >= 2^-25 is normal and one ulp of it is at most 2 u |ln q|, so
//    logf(q) = ln q (1 + l) with |l| <= 2 u; logf(1) = 0.
//
// 4. The product. t~ = logf(q) p (1 + m), |m| <= u. Together
//    t~ = P (ln R + h)(1 + k) with 1 + k = (1 + a)(1 + l)(1 + m), so
//    |k| <= (1 + 3.0001 u)(1 + 2 u)(1 + u) - 1 <= 6.001 u, and
//    |t~ - P ln R| <= 6.001 u P |ln R| + 9.002 u P.
//
// 5. The sum of |P ln R|. With -ln R <= 1/R - 1, each cell with R < 1 has
//    P (-ln R) <= Px Py - P, and the sum of Px Py - P over the cells where it
//    is positive is a total-variation distance, at most 1. Then
//    sum_c P |ln R| = I + 2 sum_{R<1} P (-ln R) <= I + 2. Summing step 4 over
//    the cells (sum P = 1):
//      sum_c |t~ - P ln R| <= 6.001 u (I + 2) + 9.002 u,
//      sum_c |t~| <= (I + 2)(1 + 6.001 u) + 9.002 u.
//
// 6. The float sum. Four terms added left to right (0 + t~ is exact) differ
//    from their exact sum by at most 3 u / (1 - 3 u) sum |t~|
//    <= 3.0001 u (I + 2) + 0.0001 u for I below 2 ln 2 (I <= ln 2 for two
//    binary variables). So
//      s~ >= I - (6.001 + 3.0001) u I - (12.002 + 9.002 + 6.0002 + 0.0001) u
//         >= I (1 - 9.002 u) - 27.005 u >= -27.005 u,
//    since I >= 0.
//
// 7. Into bits. logf(2) >= ln 2 (1 - 2 u) by step 3, and the division
//    rounds by at most a factor 1 + u; for s~ < 0 the estimate is at least
//    -27.005 u (1 + u) / (ln 2 (1 - 2 u)) >= -38.961 u.
//
// So no estimate is below -39 u, whatever n. The constant below is 40 u, a
// float exactly: about 2.4e-6 bits, while an estimate of two independent
// features over n samples is typically near 1 / (2 n ln 2) > 2.3e-10 above
// zero.
const float kMostNegativeEstimate = 40.0f / 16777216.0f;

namespace {

constexpr double kUnitRoundoff = 1.0 / 16777216.0;  // 2^-24
// The largest error of rounding a real y to a float is u |y| + 2^-150; the
// second part covers results in the subnormal range.
constexpr double kSubnormalError = 0x1p-150;

// A float no greater than x. Rounding to nearest moves a double by at most
// half a float ulp, 2^-24 |x|, or 2^-150 among the subnormals; taking off
// more than that first (and more than x's own rounding in double) leaves
// the float below x, without a test.
float float_at_most(double x) {
  return static_cast<float>(x - std::fabs(x) * 0x1p-22 - 0x1p-148);
}

// A float no less than x > 0, by the same margin as float_at_most.
float float_at_least(double x) { return static_cast<float>(x + x * 0x1p-22 + 0x1p-148); }

}  // namespace

// ---- The most negative estimate of columns of more levels ----
//
// An estimate of two columns of L1 and L2 levels (leveled_mutual_information)
// performs per cell in use the operations above, with the marginals taken
// from each column's counts per value, and adds the terms of its T cells in
// use (T <= L1 L2, and T <= n since each holds a sample) one at a time in
// cell order. Steps 1 to 5 hold as they stand: they bound each term alone,
// and step 5 needs only that the cells' P sum to 1 and that Px and Py are
// the table's own marginals, which hold for any joint table of two columns
// over the same samples; the q of every cell still lies within
// [2^-32, 2^32], as R lies within [1/n, n]. Only the float sum of step 6
// grows with the cell count:
//
// 6'. T terms added left to right (0 + t~ exact) differ from their exact
//    sum by at most g sum_c |t~|, g = (T - 1) u / (1 - (T - 1) u) (the bound
//    of recursive summation; every partial sum is at most sum_c |t~| in
//    magnitude). With steps 4 and 5,
//      s~ >= sum_c t~ - g sum_c |t~|
//         >= I - 6.001 u (I + 2) - 9.002 u - g ((I + 2)(1 + 6.001 u) + 9.002 u)
//          = I (1 - 6.001 u - g (1 + 6.001 u)) - (21.004 u + g (2 + 21.004 u)).
//    For T <= 2^22, g <= 1/3 and the factor of I is positive; I >= 0, so
//      s~ >= -E,  E = 21.004 u + g (2 + 21.004 u).
//    (I is at most ln min(L1, L2) but no upper bound on it is needed.)
// 7'. As in step 7, the estimate is at least -E (1 + u) / (ln 2 (1 - 2 u)).
//
// For T = 4, g = 3 u / (1 - 3 u) and E <= 27.005 u, the bound of step 6.
// most_negative_estimate computes the bound of 7' in double precision,
// raised by a relative 2^-30 (far above the few roundings of that
// computation), and rounds it up to a float. At 3 levels (T <= 9) it is
// about 53.4 u, at 256 levels (T <= 65536) about 0.0113.
float most_negative_estimate(int64_t terms) {
  if (terms > (int64_t{1} << 22)) return std::numeric_limits<float>::infinity();
  const double k = static_cast<double>(std::max<int64_t>(terms, 1) - 1);
  const double g = k * kUnitRoundoff / (1.0 - k * kUnitRoundoff);
  const double e = 21.004 * kUnitRoundoff + g * (2.0 + 21.004 * kUnitRoundoff);
  const double bound = e * (1.0 + kUnitRoundoff) /
                       (0.69314718055994530942 * (1.0 - 2.0 * kUnitRoundoff)) * (1.0 + 0x1p-30);
  return float_at_least(bound);
}

// ---- The lowest sum after the missing terms ----
//
// Let S_0 = sum and S_{i+1} = fl(S_i + x_i) with x_i >= -e (e = term_floor).
// Rounding to nearest is monotone, so S_i >= B_i for reals B_i with
// B_0 = sum and B_{i+1} = (B_i - e) - u |B_i - e| - 2^-150, the lowest value
// that fl(B_i - e) can take. Write D_i = sum - B_i >= 0, increasing in i.
// Then |B_i - e| <= |sum| + D_i + e and
//   D_{i+1} <= D_i + e (1 + u) + u |sum| + 2^-150 + u D_i,
// so with c = e (1 + u) + u |sum| + 2^-150 and k = missing,
//   D_k <= k c + u (D_0 + ... + D_{k-1}) <= k c + k u D_k,
//   D_k <= k c / (1 - k u) <= k c (1 + 2 k u)        (for k u <= 1/2).
// The double computation of k c (1 + 2 k u) is raised by a relative 2^-40,
// far above its own rounding, and sum - D_k is rounded down to a float.
float lowest_sum(float sum, int64_t missing, float term_floor) {
  if (missing <= 0) return sum;
  const double k = static_cast<double>(missing);
  if (k * kUnitRoundoff > 0.5) return -std::numeric_limits<float>::infinity();
  const double c = static_cast<double>(term_floor) * (1.0 + kUnitRoundoff) +
                   kUnitRoundoff * std::fabs(static_cast<double>(sum)) + kSubnormalError;
  const double drop = k * c * (1.0 + 2.0 * k * kUnitRoundoff) * (1.0 + 0x1p-40);
  return float_at_most(static_cast<double>(sum) - drop);
}

// ---- The highest score for a sum at least sum_floor ----
//
// Every operation of both criteria is monotone in the sum s: the float
// division m = fl(s / h) by h >= 1 does not decrease as s grows, nor does
// fl(double(m) + 0.01). MID's fl(relevance - m) then does not grow, so the
// score at sum_floor bounds it. MIQ's quotient relevance / d, for a
// denominator d > 0, does not grow with d when relevance >= 0 and rounds
// monotonically, so the score at sum_floor bounds it as long as that
// denominator is positive; when relevance < 0 every score with d > 0 is at
// most 0.
float score_bound(Criterion criterion, float relevance, float sum_floor, float selected_count) {
  if (criterion == Criterion::mid) return mid_score(relevance, sum_floor, selected_count);
  const float mean = sum_floor / selected_count;
  if (!(static_cast<double>(mean) + 0.01 > 0.0)) return std::numeric_limits<float>::infinity();
  if (relevance < 0.0f) return 0.0f;
  return miq_score(relevance, sum_floor, selected_count);
}

}  // namespace mrmr::detail
