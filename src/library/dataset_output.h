// The dataset written into result files that the caller opened and commits:
// for a command that writes more files beside them and commits all together.
#pragma once

#include "files/dataset_writer.h"  // kDatasetWriteBlock, the buffer size for these files
#include "files/result_file.h"
#include "mrmr/mrmr.h"

namespace mrmr::detail {

// The one-file form into text (packed null) or the two-file form into text
// and packed. Nothing is committed; on failure the files hold a part.
Status write_dataset_into(const mrmr::Dataset& dataset, ResultFile& text, ResultFile* packed);

}  // namespace mrmr::detail
