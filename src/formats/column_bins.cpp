/*
 * Turns a column of doubles into one-byte level codes. bin_values first collects the values to bin
 * and picks the column's kind, then builds either a sorted table of distinct values or, for a
 * measured column, cut points by quantiles, equal widths or distance from the mean. A second pass
 * over the input gives each value its code: its index in the table, or the number of cut points at
 * or below it. Problems come back as a message, and an empty string means there was none.
 */
#include "formats/column_bins.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mrmr/limits.h"

namespace mrmr::detail {

namespace {

// The level of x: the number of cut points at or below it (a count without
// branches for the few cut points of most bins).
uint8_t level_of(double x, const std::vector<double>& cuts) {
  // Both ways give the same count, but the search relies on ascending cuts: with cuts 1 and 2.5,
  // the value 2.5 itself gets level 2.
  if (cuts.size() > 16) {
    return static_cast<uint8_t>(std::upper_bound(cuts.begin(), cuts.end(), x) - cuts.begin());
  }
  unsigned level = 0;
  for (const double cut : cuts) level += cut <= x ? 1u : 0u;
  return static_cast<uint8_t>(level);
}

// The values of the ranks the cut points need, each found by selection in
// what the one before left above it: the values in full order are not needed.
std::vector<double> quantile_cuts(std::span<const double> values, double low, int64_t bins) {
  const auto n = static_cast<int64_t>(values.size());
  std::vector<double> order(values.begin(), values.end());
  std::vector<double> cuts;
  auto from = order.begin();
  for (int64_t k = 1; k < bins; ++k) {
    // The 0-based rank where level k starts: 10 distinct values in 3 bins give ranks 9 / 3 + 1 = 4
    // and 18 / 3 + 1 = 7, so levels of 4, 3 and 3 values. The rank stays below n when n is at
    // least 2, which cut_points ensures by returning early for a constant column.
    const auto rank = order.begin() + (k * (n - 1) / bins + 1);
    // With more bins than values a rank can repeat; it then lies just before from and is already
    // in place.
    if (rank >= from) {
      std::nth_element(from, rank, order.end());
      from = rank + 1;
    }
    const double cut = *rank;
    // Ties would give empty levels, so a cut equal to the lowest value or to the cut before is
    // left out, and fewer than bins levels may result.
    if (cut > low && (cuts.empty() || cut > cuts.back())) cuts.push_back(cut);
  }
  return cuts;
}

std::vector<double> uniform_cuts(double low, double high, int64_t bins) {
  double width = (high - low) / static_cast<double>(bins);
  // high - low can overflow, as from -1e308 to 1e308; dividing first keeps the width finite.
  if (!std::isfinite(width)) {
    width = high / static_cast<double>(bins) - low / static_cast<double>(bins);
  }
  std::vector<double> cuts;
  for (int64_t k = 1; k < bins; ++k) cuts.push_back(low + static_cast<double>(k) * width);
  return cuts;
}

std::vector<double> sigma_cuts(std::span<const double> values, double sigma) {
  const auto n = static_cast<double>(values.size());
  double sum = 0;
  for (double x : values) sum += x;
  const double mean = sum / n;
  double squares = 0;
  for (double x : values) squares += (x - mean) * (x - mean);
  // The divisor n - 1 needs two values or more. Values 1, 2, 3 with sigma 1 give cuts 1 and 3, and
  // so levels 1, 1 and 2.
  const double sd = std::sqrt(squares / (n - 1));
  return {mean - sigma * sd, mean + sigma * sd};
}

}  // namespace

std::string too_many_levels(int64_t levels) {
  return std::to_string(levels) + " distinct values, more than the " +
         std::to_string(mrmr::kMaxFeatureLevels) + " levels a feature may have";
}

std::string check_bin_options(const BinOptions& options) {
  if (options.bins < 2 || options.bins > mrmr::kMaxFeatureLevels) {
    return "the bin count must be a whole number from 2 to " +
           std::to_string(mrmr::kMaxFeatureLevels);
  }
  if (!(options.sigma > 0) || !std::isfinite(options.sigma)) {
    return "the sigma distance must be a number above 0";
  }
  return {};
}

std::vector<double> cut_points(std::span<const double> values, const BinOptions& options) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  if (*low == *high) return {};  // a constant column: one level
  switch (options.discretize) {
    case Discretize::quantile:
      return quantile_cuts(values, *low, options.bins);
    case Discretize::uniform:
      return uniform_cuts(*low, *high, options.bins);
    case Discretize::sigma:
      break;
  }
  return sigma_cuts(values, options.sigma);
}

std::string bin_values(std::span<const double> values, bool integers, const ColumnKind* forced,
                       const BinOptions& options, MissingValues missing, BinnedColumn& out) {
  out = BinnedColumn{};
  std::vector<double> kept;  // the values that are not missing, or made 0, in order
  kept.reserve(values.size());
  for (std::size_t s = 0; s < values.size(); ++s) {
    const double x = values[s];
    if (std::isnan(x)) {
      ++out.missing;
      // These zeros count like read values: they can move the cut points and take part in the
      // choice of kind.
      if (missing == MissingValues::zero) kept.push_back(0);
    } else if (std::isinf(x)) {
      return "value " + std::to_string(s + 1) + " of " + std::to_string(values.size()) +
             " is infinite";
    } else {
      kept.push_back(x);
    }
  }
  if (out.missing > 0 && missing == MissingValues::error) {
    const auto first =
        std::find_if(values.begin(), values.end(), [](double x) { return std::isnan(x); }) -
        values.begin();
    return "value " + std::to_string(first + 1) + " of " + std::to_string(values.size()) +
           " is missing";
  }
  // An empty message here is no sign of a binned column: out.missing is above 0 and codes stays
  // empty.
  if (out.missing > 0 && missing == MissingValues::drop_feature) return {};
  // No value but missing ones: one level, that of missing values.
  const bool binary = !kept.empty() && std::all_of(kept.begin(), kept.end(),
                                                   [](double x) { return x == 0 || x == 1; });
  out.kind = forced != nullptr ? *forced
             : binary          ? ColumnKind::binary
             : integers        ? ColumnKind::categorical
                               : ColumnKind::measured;
  if (out.kind == ColumnKind::measured && kept.empty()) out.kind = ColumnKind::categorical;
  // A forced binary kind gives way when some value is neither 0 nor 1.
  if (out.kind == ColumnKind::binary && !binary) out.kind = ColumnKind::categorical;
  int64_t levels = 0;
  if (out.kind == ColumnKind::binary) {
    out.level_values = {0, 1};
    levels = 2;
  } else if (out.kind == ColumnKind::categorical) {
    out.level_values.assign(kept.begin(), kept.end());
    std::sort(out.level_values.begin(), out.level_values.end());
    out.level_values.erase(std::unique(out.level_values.begin(), out.level_values.end()),
                           out.level_values.end());
    levels = static_cast<int64_t>(out.level_values.size());
    if (levels > mrmr::kMaxFeatureLevels) {
      out.level_values.clear();
      return too_many_levels(levels);
    }
  } else {
    out.cut_points = cut_points(kept, options);
    levels = static_cast<int64_t>(out.cut_points.size()) + 1;
  }
  out.missing_level = out.missing > 0 && missing == MissingValues::level;
  if (out.missing_level) ++levels;
  if (levels > mrmr::kMaxFeatureLevels) {
    return too_many_levels(levels - 1) + ", and missing values would be one more";
  }
  out.levels = static_cast<int32_t>(std::max<int64_t>(levels, 1));
  out.codes.resize(values.size());
  // Missing values take the last code: 0 and 1 with a missing level make 3 levels, and the code is
  // 2. Without that level missing_code is not used.
  const auto missing_code = static_cast<uint8_t>(levels - 1);
  for (std::size_t s = 0; s < values.size(); ++s) {
    double x = values[s];
    if (std::isnan(x)) {
      if (out.missing_level) {
        out.codes[s] = missing_code;
        continue;
      }
      // The 0 that stands for a missing value was put in kept above, so a table of distinct values
      // contains it and the lookup finds it exactly.
      x = 0;
    }
    out.codes[s] = out.kind == ColumnKind::measured
                       ? level_of(x, out.cut_points)
                       : static_cast<uint8_t>(
                             std::lower_bound(out.level_values.begin(), out.level_values.end(), x) -
                             out.level_values.begin());
  }
  return {};
}

}  // namespace mrmr::detail
