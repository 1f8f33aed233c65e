// The reader of PLINK 1 binary filesets: PREFIX.bed (SNP-major genotypes,
// two bits a sample), PREFIX.bim (markers) and PREFIX.fam (samples and their
// phenotypes), or phenotypes from a file of "FID IID value" lines. See
// read_plink in mrmr/mrmr.h for what it accepts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "estimate/dataset.h"
#include "mrmr/read_options.h"
#include "mrmr/status.h"

namespace mrmr::detail {

// Fills dataset (labels as class codes 0 .. classes.size() - 1) and classes
// (the phenotype of each code) with up to `threads` threads.
mrmr::Status read_plink_fileset(const std::string& prefix, const mrmr::PlinkOptions& options,
                                int32_t threads, Dataset& dataset, std::vector<int64_t>& classes,
                                std::vector<std::string>& feature_names,
                                mrmr::ReadReport& report, const mrmr::ReadProgress& progress);

}  // namespace mrmr::detail
