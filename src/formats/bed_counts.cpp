/*
 * Counts the genotypes of a .bed file from its packed bytes and uses the counts to narrow a
 * selection of samples and variants. That selection is the shared state: filter_bed_file narrows
 * it by ids, then by each sample's missing calls for --mind, then by counts per variant for --geno
 * and --maf over the samples still kept. Each counting step is a pass of its own over the file, so
 * this order decides what the later counts cover. An empty string means success, and a message
 * ends the work at once.
 */
#include "formats/bed_counts.h"

#include <cerrno>

#include "files/messages.h"
#include "files/stoppable_read.h"

namespace mrmr::detail {

std::string count_bed_genotypes(const std::string& bed_path, int fd, int64_t sample_total,
                                const FilterSelection& selection, const std::vector<char>& founders,
                                const StopFlag* stop, std::vector<int64_t>* by_sample,
                                std::vector<VariantCounts>* by_variant) {
  // Two bits a genotype, four to a byte, and each variant starts on a new byte: 5 samples take (5
  // + 3) / 4 = 2 bytes.
  const int64_t block_bytes = (sample_total + 3) / 4;
  std::vector<uint8_t> block(static_cast<std::size_t>(block_bytes));
  // Both results are indexed by position in the file, not among the kept ones, so entries of
  // samples and variants left out stay at their initial values.
  if (by_sample != nullptr) by_sample->assign(static_cast<std::size_t>(sample_total), 0);
  if (by_variant != nullptr) by_variant->assign(selection.variants.size(), {});
  for (std::size_t v = 0; v < selection.variants.size(); ++v) {
    if (selection.variants[v] == 0) continue;
    // v counts the variants left out too, as their blocks are still in the file: with 2-byte
    // blocks variant 2 starts at byte 3 + 2 * 2 = 7.
    const int64_t offset = 3 + static_cast<int64_t>(v) * block_bytes;
    int64_t got = 0;
    while (got < block_bytes) {
      const ssize_t r = read_unless_stopped(
          fd, block.data() + got, static_cast<std::size_t>(block_bytes - got), offset + got, stop);
      if (r < 0) return cannot_read_message(bed_path, errno);
      if (r == 0) {
        return file_message(bed_path,
                            "ended at byte " + std::to_string(offset + got) + " while it was read");
      }
      got += r;
    }
    VariantCounts counts;
    for (int64_t s = 0; s < sample_total; ++s) {
      if (selection.samples[static_cast<std::size_t>(s)] == 0) continue;
      // 00: two copies of the first allele, 01: missing, 10: one, 11: none.
      const unsigned shift = 2 * static_cast<unsigned>(s % 4);
      // The first sample of a byte sits in its lowest bits: sample 5 is in byte 1 at shift 2.
      const unsigned call =
          (static_cast<unsigned>(block[static_cast<std::size_t>(s / 4)]) >> shift) & 3u;
      // Missing calls count for every kept sample, the allele counts below for founders only.
      // Founders with calls 00, 10 and 11 give founder_calls 3 and first_allele 2 + 1 + 0 = 3.
      if (call == 1) {
        ++counts.missing;
        if (by_sample != nullptr) ++(*by_sample)[static_cast<std::size_t>(s)];
      } else if (founders[static_cast<std::size_t>(s)] != 0) {
        ++counts.founder_calls;
        counts.first_allele += call == 0 ? 2 : call == 2 ? 1 : 0;
      }
    }
    if (by_variant != nullptr) (*by_variant)[v] = counts;
  }
  return {};
}

namespace {

// Empty, or why the counts of the kept samples and variants would not be
// plink1.9's: haploid calls, on Y for every sample and on X for males.
std::string uncounted_haploid_calls(const FilterSelection& selection,
                                    const std::vector<char>& males,
                                    const std::vector<std::string>& chromosomes) {
  bool on_x = false, on_y = false, any_male = false;
  for (std::size_t v = 0; v < chromosomes.size(); ++v) {
    if (selection.variants[v] == 0) continue;
    const int code = chromosome_code(chromosomes[v]);
    on_x = on_x || code == kChromosomeX;
    on_y = on_y || code == kChromosomeY;
  }
  for (std::size_t s = 0; s < males.size(); ++s) {
    any_male = any_male || (selection.samples[s] != 0 && males[s] != 0);
  }
  // Males matter for X only; on Y one kept variant is enough.
  if (!on_y && !(on_x && any_male)) return {};
  return std::string("--mind, --geno and --maf are not applied over chromosome ") +
         (on_y ? "Y" : "X with male samples") +
         ", whose haploid calls plink1.9 counts apart; leave it out with --chr, or filter it "
         "with plink1.9 first";
}

}  // namespace

std::string filter_bed_file(const GenotypeFilters& filters, bool by_iid,
                            const std::string& bed_path, int bed_fd,
                            const std::string& samples_path, const std::string& variants_path,
                            const std::vector<std::string>& sample_ids,
                            const std::vector<char>& founders, const std::vector<char>& males,
                            const std::vector<std::string>& variant_ids,
                            const std::vector<std::string>& chromosomes, const StopFlag* stop,
                            FilterSelection& selection, FilterCounts& counts) {
  const VariantFilters filter(filters, by_iid);
  std::string error =
      filter.select_by_ids(sample_ids, variant_ids, chromosomes, stop, selection, counts);
  if (error.empty() && filter.needs_counts() && selection.sample_count > 0 &&
      selection.variant_count > 0) {
    // Checked after the selection by ids, so a chromosome left out there does not count, and
    // before any genotype is read.
    const std::string haploid = uncounted_haploid_calls(selection, males, chromosomes);
    if (!haploid.empty()) return file_message(variants_path, haploid);
    const auto total = static_cast<int64_t>(sample_ids.size());
    if (filter.needs_sample_counts()) {
      std::vector<int64_t> missing;
      error = count_bed_genotypes(bed_path, bed_fd, total, selection, founders, stop, &missing,
                                  nullptr);
      if (!error.empty()) return error;
      filter.apply_mind(missing, selection, counts);
    }
    std::vector<VariantCounts> variant_counts;
    // Tested again because --mind may have removed the last sample; nothing_left then reports it
    // below.
    if (selection.sample_count > 0) {
      error = count_bed_genotypes(bed_path, bed_fd, total, selection, founders, stop, nullptr,
                                  &variant_counts);
      if (!error.empty()) return error;
      filter.apply_geno_maf(variant_counts, selection, counts);
    }
  }
  if (!error.empty()) return error;
  const std::string nothing = nothing_left(selection, counts);
  if (!nothing.empty()) {
    return file_message(selection.sample_count == 0 ? samples_path : variants_path, nothing);
  }
  return {};
}

}  // namespace mrmr::detail
