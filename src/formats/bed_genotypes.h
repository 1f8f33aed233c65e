// The block stage of a PLINK fileset: the genotypes of the .bed file (SNP
// major, its three magic bytes checked and its size matched already) become
// the bit rows of the features, by the encoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/feature_source.h"
#include "formats/genotype_bits.h"
#include "formats/read_progress.h"
#include "mrmr/read_options.h"

namespace mrmr::detail {

// What the block stage needs to know of the fileset.
struct BedLayout {
  const std::string& bed_path;
  int fd;                                   // open on the .bed file
  const std::vector<std::string>& markers;  // names, from the .bim file
  const std::vector<std::string>& samples;  // "FID IID" of every sample of the .fam file
  const std::vector<int32_t>& kept;         // ascending: the samples with a phenotype
  const std::vector<int64_t>& read;         // ascending: the markers read, of the filters
  mrmr::GenotypeEncoding encoding;
  mrmr::MissingGenotypes missing;
  const mrmr::StopFlag* stop = nullptr;  // when set, the read stops
};

class BedGenotypes final : public FeatureSource {
 public:
  BedGenotypes(const BedLayout& layout, int32_t threads, ProgressTicker& ticker)
      : layout_(layout), threads_(threads), ticker_(ticker) {}

  // Rows are the markers read in order, rows_per_marker(encoding, missing)
  // a marker (for the genotype encoding NAME:het, then NAME:hom; for the
  // additive one its heterozygous and its two-copy calls; then, when a
  // missing call is a level, the missing calls), over the kept samples. A
  // missing genotype is the message naming marker and sample
  // (MissingGenotypes::error), or 0 in every table row of the marker,
  // which dropped() then marks when dropping.
  std::string fill(FeatureMatrix& rows, int64_t first, int64_t feature_total) override;

  // After fill: missing genotypes of kept samples in the block's markers,
  // and per marker of the fileset whether it has any (MissingGenotypes::
  // drop_marker only), of the markers read.
  int64_t missing_genotypes() const { return missing_genotypes_; }
  const std::vector<char>& dropped() const { return dropped_; }

 private:
  const BedLayout& layout_;
  int32_t threads_;
  ProgressTicker& ticker_;
  int64_t missing_genotypes_ = 0;
  std::vector<char> dropped_;
};

}  // namespace mrmr::detail
