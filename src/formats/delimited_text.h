// The delimited-text reader (CSV, TSV and the like): a header row of names,
// one label column, every other kept column a 0/1 feature. See read_csv in
// mrmr/mrmr.h for what it accepts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "estimate/dataset.h"
#include "mrmr/read_options.h"
#include "mrmr/status.h"

namespace mrmr::detail {

// Fills dataset (labels as class codes 0 .. classes.size() - 1) and classes
// (the label value of each code) with up to `threads` threads.
mrmr::Status read_delimited_text(const std::string& path, const mrmr::CsvOptions& options,
                                 int32_t threads, Dataset& dataset, std::vector<int64_t>& classes,
                                 std::vector<std::string>& feature_names,
                                 const mrmr::ReadProgress& progress);

}  // namespace mrmr::detail
