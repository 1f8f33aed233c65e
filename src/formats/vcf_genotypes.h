// The reader of VCF and BCF files (plain, BGZF-compressed or BCF, told
// apart by htslib): genotypes from the GT field, phenotypes from a file of
// "FID IID value" lines matched by IID to the samples of the VCF. See
// read_vcf in mrmr/mrmr.h for what it accepts.
#pragma once

#include <cstdint>
#include <string>

#include "formats/read_result.h"
#include "mrmr/read_options.h"
#include "mrmr/status.h"

namespace mrmr::detail {

// Reads the file into out with up to `threads` threads for the bit rows (the
// classes are phenotypes); report receives the counts even when the read
// fails.
mrmr::Status read_vcf_file(const std::string& path, const mrmr::VcfOptions& options,
                           int32_t threads, ReadResult& out, mrmr::ReadReport& report,
                           const mrmr::ReadProgress& progress);

}  // namespace mrmr::detail
