// Labels as class codes: the distinct label values in ascending order, and
// for every sample the index of its label among them. The codes are the
// dense ranks the engine re-codes labels into, so a dataset whose labels are
// already codes ranks exactly as one with the original labels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mrmr::detail {

// Replaces 16-bit labels by their codes in place; classes receives the
// distinct values.
void code_labels(int16_t* labels, int64_t n, std::vector<int64_t>& classes);

// The codes of any 64-bit labels into codes (n entries). False when there are
// more than max_classes distinct labels; distinct then holds their number.
bool code_labels(std::span<const int64_t> labels, int64_t max_classes, int16_t* codes,
                 std::vector<int64_t>& classes, int64_t& distinct);

}  // namespace mrmr::detail
