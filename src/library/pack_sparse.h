// A sparse 0/1 matrix (the places of its ones, by feature or by sample)
// packed into the engine's bit rows, without a dense copy.
#pragma once

#include <cstdint>
#include <string>

#include "estimate/dataset.h"
#include "mrmr/mrmr.h"

namespace mrmr::detail {

// Fills out, whose counts are the matrix's, from the entries of the matrix,
// with up to `threads` threads. Returns an empty string, or the message
// about the first entry (in the order of the entries) that cannot be
// placed; the rows are then incomplete.
std::string pack_sparse(const SparseMatrixView& matrix, FeatureMatrix& out, int32_t threads);

}  // namespace mrmr::detail
