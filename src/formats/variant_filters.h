// PLINK's sample and variant filters, apart from any file format: given the
// samples' IDs, the variants' IDs and chromosomes, and then the genotype
// counts of what is left, they decide which samples and variants survive,
// in plink1.9's order, and count what each one left out. A reader of
// genotypes (the .bed reader, and any other) calls the steps in order:
// select_by_ids, then, when needs_counts(), apply_mind with each sample's
// missing calls over the variants left, then apply_geno_maf with each
// variant's counts over the samples left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mrmr/read_options.h"

namespace mrmr::detail {

// The chromosome codes of a --chr list ("1-4,22,X"): kept[code] for the
// codes 0 .. 26 (X 23, Y 24, XY 25, MT 26). False with problem naming the
// bad item when an item is not a code or a range of codes.
bool parse_chromosome_list(std::string_view list, std::vector<char>& kept, std::string& problem);

// The code of a chromosome name of a .bim or VCF file: 1 .. 26 (X, Y, XY, MT
// also by name, "chr" before any), 0; -1 for any other name.
int chromosome_code(std::string_view name);
inline constexpr int kChromosomeX = 23;
inline constexpr int kChromosomeY = 24;

// What a sample or variant is, one a line: 1 kept, 0 left out.
struct FilterSelection {
  std::vector<char> samples;
  std::vector<char> variants;
  int64_t sample_count = 0;   // kept
  int64_t variant_count = 0;  // kept
};

// The counts of one variant over the samples left: its missing calls over
// all of them; its calls and copies of the first allele over the founders
// among them (samples with no parent named), as plink1.9 counts allele
// frequencies.
struct VariantCounts {
  int64_t missing = 0;
  int64_t founder_calls = 0;
  int64_t first_allele = 0;
};

// What the filters left out, one phrase a filter that left out any, in
// their order: "3 samples left out by --keep", "1 variant left out by --maf".
std::vector<std::string> filter_notes(const FilterCounts& counts);

// The message when the filters leave nothing: "the filters leave no sample
// (80 samples left out by --keep; ...)"; empty when something is left.
std::string nothing_left(const FilterSelection& selection, const FilterCounts& counts);

class VariantFilters {
 public:
  // by_iid: samples are known by their IID alone (those of a VCF), and a
  // line of a --keep or --remove file names the sample of its IID.
  explicit VariantFilters(const GenotypeFilters& filters, bool by_iid = false)
      : filters_(filters), by_iid_(by_iid) {}

  // --keep, --remove, --extract, --exclude and --chr. sample_ids are
  // "FID IID" (by_iid: IID). Empty, or the message naming the file or the
  // option that is wrong.
  std::string select_by_ids(const std::vector<std::string>& sample_ids,
                            const std::vector<std::string>& variant_ids,
                            const std::vector<std::string>& chromosomes, const StopFlag* stop,
                            FilterSelection& selection, FilterCounts& counts) const;

  // Whether --mind, --geno or --maf is given, so that counts are needed.
  bool needs_counts() const;
  bool needs_sample_counts() const { return filters_.mind >= 0; }

  // --mind: missing[s] are the missing calls of sample s over the kept
  // variants (any value for samples left out already).
  void apply_mind(const std::vector<int64_t>& missing, FilterSelection& selection,
                  FilterCounts& counts) const;

  // --geno, then --maf: variant_counts[v] over the kept samples.
  void apply_geno_maf(const std::vector<VariantCounts>& variant_counts, FilterSelection& selection,
                      FilterCounts& counts) const;

 private:
  const GenotypeFilters& filters_;
  bool by_iid_;
};

}  // namespace mrmr::detail
