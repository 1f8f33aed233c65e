// The bounds that let the lazy steps skip candidates: each is tried against
// the float arithmetic it claims to bound, on inputs chosen to break it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <random>
#include <vector>

#include "estimate/binary_mutual_information.h"
#include "estimate/leveled_mutual_information.h"
#include "estimate/log_of_two.h"
#include "select/criteria.h"
#include "select/score_bound.h"

using mrmr::Criterion;
using namespace mrmr::detail;

namespace {

// The proof of the most negative estimate takes logf to be within one ulp
// of the natural logarithm. Checked against the double logarithm (whose own
// error is far below a float ulp) on every float in [0.5, 2), where the
// estimates of near-independent pairs take their logarithms, and on a dense
// sample of the rest of the range a quotient can reach, [2^-32, 2^32].
TEST(ScoreBound, LogfIsWithinOneUlp) {
  EXPECT_EQ(::logf(1.0f), 0.0f);
  const auto check = [](float q) {
    const float got = ::logf(q);
    const double exact = std::log(static_cast<double>(q));
    const float magnitude = std::fabs(got);
    const double ulp =
        static_cast<double>(std::nextafter(magnitude, std::numeric_limits<float>::infinity())) -
        static_cast<double>(magnitude);
    return std::fabs(static_cast<double>(got) - exact) <= ulp;
  };
  int64_t failures = 0;
  for (float q = 0.5f; q < 2.0f; q = std::nextafter(q, 4.0f)) failures += check(q) ? 0 : 1;
  const float lowest = std::ldexp(1.0f, -32);
  const float highest = std::ldexp(1.0f, 32);
  std::mt19937 random(7);
  for (float q = lowest; q < highest;) {
    failures += check(q) ? 0 : 1;
    const auto step = static_cast<uint32_t>(1 + random() % 251);
    for (uint32_t i = 0; i < step; ++i) q = std::nextafter(q, highest);
  }
  EXPECT_EQ(failures, 0);
}

// Every estimate of two binary features over few samples, and many
// near-independent pairs over up to 2^31 - 1 samples, whose float estimates
// round below zero: none is below the derived bound.
TEST(ScoreBound, NoPairEstimateIsBelowTheMostNegative) {
  const float floor = -kMostNegativeEstimate;
  float lowest = 0.0f;
  int64_t negative = 0;
  const auto estimate = [&](int64_t n, int64_t a, int64_t b, int64_t both) {
    const float mi = binary_mutual_information(n, a, b, both);
    lowest = std::min(lowest, mi);
    negative += mi < 0.0f ? 1 : 0;
    if (mi < floor) ADD_FAILURE() << "n " << n << " ones " << a << ", " << b << " both " << both;
  };
  for (int64_t n = 1; n <= 40; ++n) {
    for (int64_t a = 0; a <= n; ++a) {
      for (int64_t b = 0; b <= n; ++b) {
        for (int64_t both = std::max<int64_t>(0, a + b - n); both <= std::min(a, b); ++both) {
          estimate(n, a, b, both);
        }
      }
    }
  }
  std::mt19937_64 random(99);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 2000000; ++trial) {
    // Sample counts spread over every size, below and above 2^24 where the
    // counts themselves no longer convert to floats exactly.
    const auto n = static_cast<int64_t>(std::exp(unit(random) * std::log(2147483647.0)));
    const auto a = static_cast<int64_t>(unit(random) * static_cast<double>(n));
    const auto b = static_cast<int64_t>(unit(random) * static_cast<double>(n));
    const double independent = static_cast<double>(a) * static_cast<double>(b) /
                               static_cast<double>(n);
    const auto offset = static_cast<int64_t>(random() % 5) - 2;
    const int64_t both = std::clamp<int64_t>(std::llround(independent) + offset,
                                             std::max<int64_t>(0, a + b - n), std::min(a, b));
    estimate(n, a, b, both);
  }
  EXPECT_GT(negative, 1000) << "too few negative estimates to try the bound";
  EXPECT_LT(lowest, 0.0f);
  std::cout << "lowest estimate " << lowest << " (bound " << floor << "), " << negative
            << " negative\n";
}

// The floor of estimates over tables of many cells: no smaller than the
// binary one, growing with the cells, and below every estimate of
// near-independent tables of 2 to 256 levels a side over up to 2^31 - 1
// samples (the counts drawn near n px py, the marginals the table's own).
TEST(ScoreBound, NoLeveledEstimateIsBelowItsFloor) {
  // Four cells: the bound of the binary proof, 38.961 u, which the binary
  // floor (40 u) rounds up.
  EXPECT_GE(most_negative_estimate(4), 38.95f / 16777216.0f);
  EXPECT_LE(most_negative_estimate(4), kMostNegativeEstimate);
  float previous = 0.0f;
  for (const int64_t terms : std::vector<int64_t>{1, 2, 4, 9, 16, 256, 4096, 65536, 1 << 22}) {
    EXPECT_GT(most_negative_estimate(terms), previous) << terms;
    previous = most_negative_estimate(terms);
  }
  EXPECT_EQ(most_negative_estimate((int64_t{1} << 22) + 1), std::numeric_limits<float>::infinity());
  std::mt19937_64 random(123);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  float lowest_ratio = 0.0f;
  int64_t negative = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int l1 = trial % 10 == 0 ? 256 : 2 + static_cast<int>(random() % 15);
    const int l2 = trial % 7 == 0 ? 256 : 2 + static_cast<int>(random() % 15);
    const auto n = static_cast<int64_t>(
        std::exp(std::log(static_cast<double>(l1 * l2)) +
                 unit(random) * (std::log(2147483647.0) - std::log(static_cast<double>(l1 * l2)))));
    std::vector<double> px(static_cast<std::size_t>(l1));
    std::vector<double> py(static_cast<std::size_t>(l2));
    double sx = 0.0;
    double sy = 0.0;
    for (double& p : px) sx += (p = 0.2 + unit(random));
    for (double& p : py) sy += (p = 0.2 + unit(random));
    std::vector<int32_t> joint(static_cast<std::size_t>(l1 * l2));
    std::vector<int32_t> cx(static_cast<std::size_t>(l1), 0);
    std::vector<int32_t> cy(static_cast<std::size_t>(l2), 0);
    int64_t total = 0;
    for (int y = 0; y < l2; ++y) {
      for (int x = 0; x < l1; ++x) {
        const double expected = static_cast<double>(n) * px[static_cast<std::size_t>(x)] / sx *
                                py[static_cast<std::size_t>(y)] / sy;
        const int64_t c = std::max<int64_t>(0, std::llround(expected) +
                                                   static_cast<int64_t>(random() % 3) - 1);
        total += c;
        joint[static_cast<std::size_t>(y * l1 + x)] = static_cast<int32_t>(c);
      }
    }
    if (total < 1 || total > 2147483647) continue;
    int64_t used = 0;
    for (int y = 0; y < l2; ++y) {
      for (int x = 0; x < l1; ++x) {
        const int32_t c = joint[static_cast<std::size_t>(y * l1 + x)];
        cx[static_cast<std::size_t>(x)] += c;
        cy[static_cast<std::size_t>(y)] += c;
        used += c > 0 ? 1 : 0;
      }
    }
    const float nf = static_cast<float>(static_cast<int32_t>(total));
    std::vector<float> mx(cx.size());
    std::vector<float> my(cy.size());
    for (std::size_t x = 0; x < cx.size(); ++x) mx[x] = static_cast<float>(cx[x]) / nf;
    for (std::size_t y = 0; y < cy.size(); ++y) my[y] = static_cast<float>(cy[y]) / nf;
    const LevelEstimator estimator{total, 0, nullptr, platform_log_lanes, log_of_two()};
    const float mi = joint_mutual_information(estimator, {nullptr, l1, cx.data(), mx.data()},
                                              {nullptr, l2, cy.data(), my.data()}, joint.data());
    const float floor = most_negative_estimate(used);
    negative += mi < 0.0f ? 1 : 0;
    lowest_ratio = std::min(lowest_ratio, mi / floor);
    EXPECT_GE(mi, -floor) << l1 << " x " << l2 << " levels, n " << total;
  }
  EXPECT_GT(negative, 100) << "too few negative estimates to try the bound";
  std::cout << "lowest leveled estimate " << lowest_ratio << " of its floor, " << negative
            << " negative\n";
}

// Sums grown term by term, every term at least -floor (many exactly -floor),
// from starts small and large: never below lowest_sum.
TEST(ScoreBound, LowestSumBoundsEverySumOfMissingTerms) {
  const float e = kMostNegativeEstimate;
  EXPECT_EQ(lowest_sum(0.75f, 0, e), 0.75f);
  EXPECT_EQ(lowest_sum(-2.5f, 0, e), -2.5f);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float starts[] = {0.0f, -0.0f, 1e-7f, -3e-6f, 0.3f, 1.0f, 7.5f, 1000.25f, -40.0f,
                          std::ldexp(1.0f, -140)};
  for (const float start : starts) {
    for (int trial = 0; trial < 300; ++trial) {
      const auto missing = static_cast<int64_t>(1 + random() % 3000);
      const int shape = trial % 3;
      float sum = start;
      for (int64_t i = 0; i < missing; ++i) {
        float term = -e;
        if (shape == 1 && random() % 2 == 0) term = -e * unit(random);
        if (shape == 2) term = random() % 4 == 0 ? unit(random) * 1e-3f : -e;
        sum = sum + term;
      }
      ASSERT_GE(sum, lowest_sum(start, missing, e))
          << "start " << start << ", " << missing << " terms, shape " << shape;
    }
  }
  EXPECT_EQ(lowest_sum(1.0f, int64_t{1} << 40, e), -std::numeric_limits<float>::infinity());
}

// The bound at a sum floor is no less than the score at any sum above it.
TEST(ScoreBound, ScoreBoundIsNoLessThanTheScoreOfAnyHigherSum) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (Criterion criterion : {Criterion::mid, Criterion::miq}) {
    for (int trial = 0; trial < 200000; ++trial) {
      const auto h = static_cast<float>(1 + random() % 5000);
      float relevance = unit(random);
      if (trial % 5 == 0) relevance = (unit(random) - 0.5f) * 1e-5f;  // near zero, either sign
      float floor = (unit(random) - 0.05f) * h * 1e-2f;
      if (trial % 7 == 0) floor = -h * kMostNegativeEstimate;
      float sum = floor;
      if (trial % 3 == 1) sum = std::nextafter(floor, 1e9f);
      if (trial % 3 == 2) sum = floor + unit(random) * h;
      const float bound = score_bound(criterion, relevance, floor, h);
      ASSERT_GE(bound, criterion_score(criterion, relevance, sum, h))
          << "relevance " << relevance << " floor " << floor << " sum " << sum << " h " << h;
    }
  }
  // A floor so low that MIQ's denominator could be zero bounds nothing.
  EXPECT_EQ(score_bound(Criterion::miq, 0.5f, -0.02f, 1.0f),
            std::numeric_limits<float>::infinity());
  EXPECT_EQ(score_bound(Criterion::mid, 0.5f, -std::numeric_limits<float>::infinity(), 3.0f),
            std::numeric_limits<float>::infinity());
}

}  // namespace
