// What a mrmr::Dataset holds: the engine's dataset, its labels as class
// codes, and the label value of each code.
#pragma once

#include <cstdint>
#include <vector>

#include "estimate/dataset.h"
#include "mrmr/mrmr.h"

struct mrmr::Dataset::Data {
  ::Dataset engine;              // labels: class codes 0 .. classes.size() - 1
  std::vector<int64_t> classes;  // ascending
};
