// A loaded feature matrix as plain values, to hold against what was read.
#pragma once

#include <cstdint>
#include <vector>

#include "estimate/dataset.h"

namespace reference {

// The matrix row by row, one value per sample.
std::vector<int16_t> matrix_values(const mrmr::detail::FeatureMatrix& matrix);

// Rows whose bits past the last sample are not all 0.
int64_t rows_with_padding_set(const mrmr::detail::FeatureMatrix& matrix);

}  // namespace reference
