/*
 * Ranks features greedily: at each step the features not yet picked are scored afresh against the
 * earlier picks, and the best one joins them. rank_family re-codes the labels and hands them with
 * the features to Plain, which computes each information term from the columns; score combines the
 * terms by criterion. No term is kept between steps. The estimates here all use scratch slot 0, so
 * two rankings must not run at the same time.
 */
#include "reference/family_reference.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "estimate/log_of_two.h"
#include "reference/plain_mutual_information.h"

namespace reference {

namespace {

// Holds references only, so both vectors must outlive it.
struct Plain {
  const std::vector<int16_t>& features;
  const std::vector<int16_t>& labels;
  int64_t n;

  const int16_t* column(int64_t f) const { return features.data() + f * n; }
  int32_t levels(int64_t f) const { return table_size(column(f), static_cast<int32_t>(n)); }

  // The joint variable x + L_X * w.
  std::vector<int16_t> joint(int64_t x, int64_t w) const {
    std::vector<int16_t> codes(static_cast<std::size_t>(n));
    const int32_t lx = levels(x);
    for (int64_t s = 0; s < n; ++s) {
      // Each pair gets a code of its own: with lx = 3, x = 2 and w = 1 give 2 + 3 * 1 = 5. Values
      // up to 15 give codes up to 255, the largest the second count table holds.
      codes[static_cast<std::size_t>(s)] =
          static_cast<int16_t>(column(x)[s] + lx * column(w)[s]);
    }
    return codes;
  }
  float relevance(int64_t x) const {
    // The labels go first because only the first table has room for 1600 values.
    return mutual_information(labels.data(), column(x), static_cast<int32_t>(n), 0);
  }
  float redundancy(int64_t x, int64_t w) const {
    return mutual_information(column(w), column(x), static_cast<int32_t>(n), 0);
  }
  float joint_relevance(int64_t x, int64_t w) const {
    return mutual_information(labels.data(), joint(x, w).data(), static_cast<int32_t>(n), 0);
  }
  // -(sum p log p) / log 2 over the cells (joint value, class), joint value
  // major, in ascending order.
  float joint_entropy(int64_t x, int64_t w) const {
    const std::vector<int16_t> codes = joint(x, w);
    std::map<int64_t, int64_t> cells;
    for (int64_t s = 0; s < n; ++s) {
      // Labels below 1600 keep the keys distinct, and the map then walks them in a fixed order, on
      // which the rounding of the float sum depends.
      ++cells[int64_t{codes[static_cast<std::size_t>(s)]} * 1600 + labels[static_cast<std::size_t>(s)]];
    }
    float sum = 0.0f;
    for (const auto& [cell, count] : cells) {
      const float p = static_cast<float>(count) / static_cast<float>(n);
      sum = sum + ::logf(p) * p;
    }
    return -sum / mrmr::detail::log_of_two();
  }
  float conditional(int64_t x, int64_t w) const {
    // By the chain rule this is what x tells about the label once w is known.
    return joint_relevance(x, w) - relevance(w);
  }
  float normalised(int64_t x, int64_t w) const {
    const float h = joint_entropy(x, w);
    // A single cell has entropy 0, which must not become a divisor.
    return h > 0.0f ? joint_relevance(x, w) / h : 0.0f;
  }
};

float score(const Plain& d, mrmr::Criterion criterion, int64_t x, const std::vector<int64_t>& s,
            float beta) {
  const float r = d.relevance(x);
  float sum = 0.0f;
  float least = INFINITY;
  switch (criterion) {
    case mrmr::Criterion::mim:
      return r;
    case mrmr::Criterion::mifs:
      for (int64_t w : s) sum = sum + d.redundancy(x, w);
      return r - beta * sum;
    case mrmr::Criterion::jmi:
      for (int64_t w : s) sum = sum + d.joint_relevance(x, w);
      return sum;
    case mrmr::Criterion::disr:
      for (int64_t w : s) sum = sum + d.normalised(x, w);
      return sum;
    case mrmr::Criterion::jmim:
      for (int64_t w : s) least = std::min(least, d.joint_relevance(x, w));
      return least;
    case mrmr::Criterion::njmim:
      for (int64_t w : s) least = std::min(least, d.normalised(x, w));
      return least;
    case mrmr::Criterion::cmim:
      least = r;
      for (int64_t w : s) least = std::min(least, d.conditional(x, w));
      return least;
    case mrmr::Criterion::cife:
      // With r = 0.5 and conditionals 0.2 and 0.6 the terms are 0.3 and -0.1, so the score is 0.3;
      // icap counts the second term as 0 and gives 0.2.
      for (int64_t w : s) sum = sum + (r - d.conditional(x, w));
      return r - sum;
    case mrmr::Criterion::icap:
      for (int64_t w : s) sum = sum + std::max(0.0f, r - d.conditional(x, w));
      return r - sum;
    case mrmr::Criterion::mid:
    case mrmr::Criterion::miq:
      break;
  }
  throw std::logic_error("not a family criterion");
}

}  // namespace

std::vector<Pick> rank_family(const std::vector<int16_t>& features, std::vector<int16_t> labels,
                              int64_t n, int64_t m, mrmr::Criterion criterion, int32_t count,
                              float beta) {
  if (!allocate_scratch()) throw std::runtime_error("reference ranking: no memory");
  code_labels(labels);
  const Plain d{features, labels, n};
  std::vector<Pick> picks;
  std::vector<int64_t> s;
  std::vector<bool> picked(static_cast<std::size_t>(m), false);
  // Needs count <= m, as each step takes a feature not picked before.
  for (int32_t h = 0; h < count; ++h) {
    Pick best{-1, 0.0f};
    for (int64_t x = 0; x < m; ++x) {
      if (picked[static_cast<std::size_t>(x)]) continue;
      // With no picks yet the sums would be 0 and the minima of jmim and njmim infinite, so the
      // first pick goes by relevance.
      const float value = h == 0 ? d.relevance(x) : score(d, criterion, x, s, beta);
      // The first candidate is taken whatever its score, even a negative one; after that a tie
      // keeps the lower index.
      if (best.feature < 0 || value > best.score) best = {x, value};
    }
    picked[static_cast<std::size_t>(best.feature)] = true;
    s.push_back(best.feature);
    picks.push_back(best);
  }
  return picks;
}

}  // namespace reference
