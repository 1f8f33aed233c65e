// The reader of PLINK 1 binary filesets: the .bed file (SNP-major genotypes,
// two bits a sample), the .bim file (markers) and the .fam file (samples and
// their phenotypes), or phenotypes from a file of "FID IID value" lines. See
// read_plink in mrmr/mrmr.h for what it accepts.
#pragma once

#include <cstdint>
#include <string>

#include "formats/read_result.h"
#include "mrmr/read_options.h"
#include "mrmr/status.h"

namespace mrmr::detail {

// Reads the fileset into out with up to `threads` threads (the classes are
// phenotypes); report receives the counts even when the read fails.
mrmr::Status read_plink_fileset(const mrmr::PlinkFiles& files, const mrmr::PlinkOptions& options,
                                int32_t threads, ReadResult& out, mrmr::ReadReport& report,
                                const mrmr::ReadProgress& progress);

}  // namespace mrmr::detail
