// Copies of a 0/1 matrix in memory into the engine's bit rows and back.
//
// The matrix is samples x features; row-major holds the features of a sample
// side by side, column-major the samples of a feature. The bit rows are those
// of estimate/dataset.h: row f holds feature f, sample s in bit 63 - s mod 64 of
// word s / 64, every padding bit 0.
#pragma once

#include <cstdint>

#include "estimate/dataset.h"
#include "mrmr/read_options.h"

namespace mrmr::detail {

// Where a matrix holds its values, in elements of its type.
struct ValueGrid {
  int64_t samples;
  int64_t features;
  bool row_major;

  int64_t index(int64_t feature, int64_t sample) const {
    return row_major ? sample * features + feature : feature * samples + sample;
  }
};

// Packs a matrix of one-byte values (uint8, int8 or bool) into out, whose
// counts match the grid, with up to `threads` threads, each packing a range
// of features. Returns false when some value is neither 0 nor 1; the rows
// are then incomplete.
bool pack_bytes(const uint8_t* values, const ValueGrid& grid, FeatureMatrix& out,
                int32_t threads);

// The same for wider integer types, one value at a time.
template <typename T>
bool pack_values(const T* values, const ValueGrid& grid, FeatureMatrix& out);

// The first value in feature-by-feature order that is neither 0 nor 1, as
// (feature, sample); false when there is none.
template <typename T>
bool first_non_binary(const T* values, const ValueGrid& grid, int64_t& feature, int64_t& sample);

// Writes the rows back as 0/1 bytes in the grid's order; false when stop
// (which may be null) was set before the end, out then partly written.
bool unpack_bytes(const FeatureMatrix& rows, const ValueGrid& grid, uint8_t* out,
                  const mrmr::StopFlag* stop = nullptr);

}  // namespace mrmr::detail
