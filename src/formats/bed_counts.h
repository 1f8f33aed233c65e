// The genotype counts that the filters --mind, --geno and --maf need, from a
// .bed file (SNP-major, its magic bytes and size checked already).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/variant_filters.h"

namespace mrmr::detail {

// One pass over the kept variants of the file open on fd, counting over the
// kept samples: when by_sample is not null, each sample's missing calls;
// when by_variant is not null, each variant's counts (founders[s]: whether
// sample s is a founder). Empty, or the message of a failed read.
std::string count_bed_genotypes(const std::string& bed_path, int fd, int64_t sample_total,
                                const FilterSelection& selection, const std::vector<char>& founders,
                                const StopFlag* stop, std::vector<int64_t>* by_sample,
                                std::vector<VariantCounts>* by_variant);

}  // namespace mrmr::detail
