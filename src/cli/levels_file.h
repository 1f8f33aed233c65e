// The levels file that mrmr convert writes beside the data of delimited text
// (PREFIX.levels): how each feature that is not plainly binary was made, so
// that a user can see the cut points and level names and reuse them.
//
// A header line, then one line per such feature, fields separated by tabs:
//
//   feature  name  kind  levels  values...
//
// feature is the feature's 1-based number, name its column name (escaped as
// in messages: a tab as \t), kind binary, categorical or measured, levels
// its level count. The values of a measured feature are its cut points in
// ascending order (the shortest text that reads back as each double); a
// value goes to the level of the number of cut points at or below it. The
// values of a categorical or binary feature are its level names in level
// order. When missing values have a level of their own, the last one, the
// values end with NA.
#pragma once

#include <string>
#include <vector>

#include "mrmr/read_options.h"

namespace mrmr_cli {

// The file's text; empty when no feature needs a line.
std::string levels_file_text(const std::vector<std::string>& names,
                             const std::vector<mrmr::FeatureLevels>& levels);

}  // namespace mrmr_cli
