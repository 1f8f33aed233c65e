// The notes of mrmr on what the delimited-text reader made of a file's
// columns: row names skipped, the features of each kind, missing values,
// samples left out and the label with its classes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mrmr/mrmr.h"

namespace mrmr_cli {

// "1 sample", "3 samples".
std::string counted(int64_t count, const std::string& thing);

// "label: column 31 (target): 2 classes, 212 and 357 samples"; with more
// than four classes, "10 classes, 174 to 183 samples each".
std::string label_note(const mrmr::ReadReport& report, const mrmr::Dataset& dataset);

// Each note, naming path (that of the kinds only when some feature is not
// binary or some column was left out).
std::vector<std::string> column_notes(const std::string& path, const mrmr::ReadReport& report,
                                      const mrmr::CsvOptions& options,
                                      const mrmr::Dataset& dataset);

}  // namespace mrmr_cli
