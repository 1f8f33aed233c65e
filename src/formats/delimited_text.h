// The delimited-text reader (CSV, TSV and the like): a header row of names,
// one label column, every other kept column a 0/1 feature. See read_csv in
// mrmr/mrmr.h for what it accepts.
#pragma once

#include <cstdint>
#include <string>

#include "formats/read_result.h"
#include "mrmr/read_options.h"
#include "mrmr/status.h"

namespace mrmr::detail {

// Reads the file into out with up to `threads` threads.
mrmr::Status read_delimited_text(const std::string& path, const mrmr::CsvOptions& options,
                                 int32_t threads, ReadResult& out,
                                 const mrmr::ReadProgress& progress);

}  // namespace mrmr::detail
