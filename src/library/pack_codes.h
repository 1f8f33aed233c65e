// Copies of a matrix of integer codes in memory into the bit planes of a
// dataset with features of any number of levels (estimate/feature_levels.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "estimate/dataset.h"
#include "mrmr/mrmr.h"

namespace mrmr::detail {

// The message about level counts that do not fit `features` features of
// the matrix named `name`, or empty.
std::string level_counts_problem(std::string_view name, std::span<const uint16_t> level_counts,
                                 int64_t features);

// Stores every feature of the matrix into the dataset, allocated for its
// counts and level counts, with up to `threads` threads. The message about
// the first code outside its feature's levels (in feature-by-feature
// order), or empty.
std::string pack_codes(std::string_view name, const MatrixView& codes, Dataset& dataset,
                       int32_t threads);

// The codes back as bytes in the grid's order (row-major or column-major).
void unpack_codes(const Dataset& dataset, bool row_major, uint8_t* out);

}  // namespace mrmr::detail
