// One column of numbers as a feature: its kind (binary, categorical or
// measured) told from its values unless given, measured values cut into
// bins, missing values handled. The delimited-text reader and the library's
// bin_column share it.
#pragma once

#include <span>
#include <string>

#include "mrmr/read_options.h"

namespace mrmr::detail {

// Bins `values` (NaN: missing) into out. `integers`: every value was written
// as an integer (categorical unless all are 0 or 1); `forced`, when not
// null, is the kind the column must have. Empty, or the problem (without
// the column's name): a value missing under MissingValues::error, an
// infinite value, or more levels than a feature may have. With MissingValues::drop_feature and a
// value missing, out has levels 0 and no codes.
std::string bin_values(std::span<const double> values, bool integers, const ColumnKind* forced,
                       const BinOptions& options, MissingValues missing, BinnedColumn& out);

// The cut points of the measured `values` (none missing, at least one), as
// Discretize describes them; the mean and sd of sigma are sums in the
// values' order.
std::vector<double> cut_points(std::span<const double> values, const BinOptions& options);

// "300 distinct values, more than the 256 levels a feature may have".
std::string too_many_levels(int64_t levels);

// Empty when options are ones bin_values takes, else what is wrong.
std::string check_bin_options(const BinOptions& options);

}  // namespace mrmr::detail
