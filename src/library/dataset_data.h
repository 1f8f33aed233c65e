// What a mrmr::Dataset holds: the engine's dataset, its labels as class
// codes, and the label value of each code; the library's access to it.
#pragma once

#include <cstdint>
#include <vector>

#include "estimate/dataset.h"
#include "mrmr/mrmr.h"

struct mrmr::Dataset::Data {
  detail::Dataset engine;        // labels: class codes 0 .. classes.size() - 1
  std::vector<int64_t> classes;  // ascending
};

namespace mrmr::detail {

struct DatasetAccess {
  static mrmr::Dataset::Data& data(mrmr::Dataset& dataset) { return *dataset.data_; }
  static const mrmr::Dataset::Data& data(const mrmr::Dataset& dataset) { return *dataset.data_; }
};

}  // namespace mrmr::detail
