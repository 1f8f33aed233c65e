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

// What PLINK's filters of `filters` leave of the genotypes of the .bed form
// open on bed_fd (its size checked): sample_ids, founders and males of each
// sample (by_iid: VariantFilters'), names and chromosomes of each variant.
// Empty, or the message: of a filter, of a failed read, of --mind, --geno
// or --maf over chromosome Y, or X with males among the samples (whose
// haploid calls plink1.9 counts apart), or that nothing is left (naming
// samples_path or variants_path).
std::string filter_bed_file(const GenotypeFilters& filters, bool by_iid,
                            const std::string& bed_path, int bed_fd,
                            const std::string& samples_path, const std::string& variants_path,
                            const std::vector<std::string>& sample_ids,
                            const std::vector<char>& founders, const std::vector<char>& males,
                            const std::vector<std::string>& variant_ids,
                            const std::vector<std::string>& chromosomes, const StopFlag* stop,
                            FilterSelection& selection, FilterCounts& counts);

}  // namespace mrmr::detail
