// The dataset written into result files that the caller opened and commits:
// for a command that writes more files beside them and commits all together.
#pragma once

#include <string>

#include "files/dataset_writer.h"  // kDatasetWriteBlock, the buffer size for these files
#include "files/result_file.h"
#include "mrmr/mrmr.h"

namespace mrmr::detail {

// The one-file form into text (packed null) or the two-file form into text
// and packed; a dataset of features of several levels in the leveled form
// into text alone (packed null). Nothing is committed; on failure the files
// hold a part.
Status write_dataset_into(const mrmr::Dataset& dataset, ResultFile& text, ResultFile* packed);

// Whether the dataset has a feature of more than two levels, and so is
// written in the leveled form (files/leveled_dataset_file.h).
bool has_leveled_features(const mrmr::Dataset& dataset);

// Reads a file of the leveled form into out, left as it was on failure.
Status load_leveled_dataset(const std::string& path, mrmr::Dataset& out, const StopFlag* stop);

}  // namespace mrmr::detail
