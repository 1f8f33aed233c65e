// The steps that a PLINK fileset and a VCF share once their genotypes are in
// the .bed form: the samples with a phenotype become the classes, and the
// blocks of the markers become the bit rows of the features.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/bed_genotypes.h"
#include "formats/label_texts.h"
#include "formats/read_result.h"
#include "mrmr/read_options.h"
#include "mrmr/status.h"

namespace mrmr::detail {

// The samples that have a phenotype, and the classes of their phenotypes.
struct PhenotypeClasses {
  std::vector<int32_t> kept;  // ascending sample indices
  std::vector<int32_t> ids;   // of each kept sample, in `texts`
  LabelTexts texts;
};

// From the phenotype text of every sample (empty: missing) and the line of
// pheno_path that gave it, over the samples that `selected` marks (null:
// every sample). Counts the selected samples left out into report.
mrmr::Status phenotype_classes(const std::vector<std::string>& phenotypes,
                               const std::vector<int64_t>& lines, const std::string& pheno_path,
                               const std::vector<char>* selected, PhenotypeClasses& classes,
                               mrmr::ReadReport& report);

// Reads the blocks of the markers layout.read through layout (whose kept
// samples are those of classes) into out: the features of the markers kept
// by the encoding and layout.missing, named NAME, or NAME:het and NAME:hom,
// after `markers`, and the classes as labels; the facts of each feature's
// variant (variants[m] of marker m) into report.variants.
mrmr::Status genotype_dataset(const BedLayout& layout, int32_t threads, ProgressTicker& ticker,
                              std::vector<std::string>& markers,
                              const std::vector<mrmr::VariantFacts>& variants,
                              const PhenotypeClasses& classes, ReadResult& out,
                              mrmr::ReadReport& report);

}  // namespace mrmr::detail
