/*
 * Reads a PLINK 1 fileset by loading its text files first and using their counts to check the .bed
 * file. The .fam file gives the samples, a separate phenotype file may replace their phenotypes,
 * and the .bim file gives the markers; the order of lines in the .fam and .bim files is the order
 * of samples and blocks in the .bed file. Once the .bed header and size agree with those counts,
 * the filters choose samples and markers, the phenotypes of the chosen samples become classes, and
 * genotype_dataset reads the blocks. Each failure found on the way is returned as a status.
 */
#include "formats/plink_fileset.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <unordered_map>

#include "files/input_stream.h"
#include "files/messages.h"
#include "formats/bed_counts.h"
#include "formats/bed_genotypes.h"
#include "formats/genotype_dataset.h"
#include "formats/label_texts.h"
#include "formats/line_reader.h"
#include "formats/plink_text.h"
#include "formats/read_progress.h"
#include "formats/read_result.h"
#include "formats/variant_filters.h"
#include "formats/word_rows.h"
#include "mrmr/limits.h"

namespace mrmr::detail {

namespace {

using mrmr::MissingGenotypes;
using mrmr::Status;

// The first two bytes mark a PLINK 1 .bed file, the third the SNP-major order; they are compared
// apart so that each mismatch gets its own message.
constexpr unsigned char kMagic[3] = {0x6c, 0x1b, 0x01};

// The vectors run in parallel: index s is the sample on the s-th row of the .fam file in all of
// them, so a row must add to each or to none.
struct Samples {
  std::vector<std::string> ids;         // "FID IID" of every sample of the .fam file
  std::vector<std::string> phenotypes;  // their texts; empty: missing
  std::vector<int64_t> lines;           // where each was read
  std::vector<char> founders;           // 1: neither parent named (both 0)
  std::vector<char> males;              // 1: sex 1
};

std::string read_fam(const std::string& path, const mrmr::StopFlag* stop, Samples& samples) {
  return for_each_row(
      path, stop, 6,
      [&](int64_t line, const std::vector<std::string_view>& fields,
          std::size_t count) -> std::string {
        if (count < 6) {
          return line_message(
              path, line,
              "has " + std::to_string(count) +
                  " fields; a sample's line has 6 (FID IID father mother sex phenotype)");
        }
        // Fields hold no blanks, so joining them with one space cannot make two different pairs
        // look alike. read_pheno builds its search key in the same way.
        samples.ids.push_back(std::string(fields[0]) + " " + std::string(fields[1]));
        samples.founders.push_back(fields[2] == "0" && fields[3] == "0" ? 1 : 0);
        samples.males.push_back(fields[4] == "1" ? 1 : 0);
        // Checked before the phenotype is stored; "0", "-9" and "NA" are stored as the empty text
        // that stands for missing.
        const Phenotype kind = parse_phenotype(fields[5]);
        if (kind == Phenotype::not_integer)
          return not_integer(path, line, fields[0], fields[1], fields[5]);
        samples.phenotypes.emplace_back(kind == Phenotype::value ? fields[5] : std::string_view{});
        samples.lines.push_back(line);
        return {};
      });
}

// Replaces the phenotypes from the .fam file, matching rows to samples by "FID IID" and not by
// their order. It needs samples.ids, so read_fam must have run.
std::string read_pheno(const std::string& path, const mrmr::StopFlag* stop, Samples& samples) {
  std::unordered_map<std::string, std::size_t> index;
  // emplace keeps the first of two samples with the same name, so a phenotype row goes to that
  // one.
  for (std::size_t s = 0; s < samples.ids.size(); ++s) index.emplace(samples.ids[s], s);
  // Lines count from 1, so 0 can mean that no row has named the sample yet.
  std::vector<int64_t> given(samples.ids.size(), 0);  // the line that gave it
  // The .fam phenotypes are dropped here, so a sample that the phenotype file does not name counts
  // as missing.
  std::fill(samples.phenotypes.begin(), samples.phenotypes.end(), std::string{});
  bool first = true;
  return for_each_row(
      path, stop, 3,
      [&](int64_t line, const std::vector<std::string_view>& fields,
          std::size_t count) -> std::string {
        // Only the first row can be a header. The count is tested before the fields, and a header
        // needs just its two names, whatever follows them.
        const bool header = first && count >= 2 && fields[0] == "FID" && fields[1] == "IID";
        first = false;
        if (header) return {};
        if (count < 3) {
          return line_message(path, line,
                              "has " + std::to_string(count) + " fields, not 3 (FID IID value)");
        }
        const auto found = index.find(std::string(fields[0]) + " " + std::string(fields[1]));
        if (found == index.end()) return {};  // a sample that the fileset does not have
        int64_t& before = given[found->second];
        // A row that says "NA" counts as given too: a second row for that sample is refused even
        // if the first left it missing.
        if (before != 0) {
          return line_message(path, line,
                              "sample " + found->first + " has a phenotype on line " +
                                  std::to_string(before) + " already");
        }
        before = line;
        const Phenotype kind = parse_phenotype(fields[2]);
        if (kind == Phenotype::not_integer)
          return not_integer(path, line, fields[0], fields[1], fields[2]);
        samples.phenotypes[found->second] =
            kind == Phenotype::value ? std::string(fields[2]) : std::string{};
        // The line now refers to the phenotype file, the path that is passed along with it to
        // phenotype_classes.
        samples.lines[found->second] = line;
        return {};
      });
}

std::string read_bim(const std::string& path, const mrmr::StopFlag* stop,
                     std::vector<std::string>& markers, std::vector<std::string>& chromosomes,
                     std::vector<mrmr::VariantFacts>& variants) {
  return for_each_row(
      path, stop, 6,
      [&](int64_t line, const std::vector<std::string_view>& fields,
          std::size_t count) -> std::string {
        if (count != 6) {
          return line_message(
              path, line,
              "has " + std::to_string(count) +
                  " fields, not 6 (chromosome name position-cM position allele1 allele2)");
        }
        int64_t position = 0;
        // The position must be an integer because the variant's facts hold it as a number; the
        // centimorgan field before it is not examined.
        if (!parse_integer(fields[3], position)) {
          return line_message(path, line,
                              "the position " + std::string(fields[3]) + " is not an integer");
        }
        // The three vectors grow together, so index v means the same marker in each of them and
        // the v-th block of the .bed file.
        chromosomes.emplace_back(fields[0]);
        markers.emplace_back(fields[1]);
        variants.push_back({std::string(fields[0]), position, std::string(fields[1]),
                            std::string(fields[4]), std::string(fields[5])});
        return {};
      });
}

}  // namespace

Status read_plink_fileset(const mrmr::PlinkFiles& files, const mrmr::PlinkOptions& options,
                          int32_t threads, ReadResult& out, mrmr::ReadReport& report,
                          const mrmr::ReadProgress& progress) {
  // Cleared first, so that a read that fails early leaves no counts of an earlier one.
  report = {};
  const std::string& bed_path = files.bed;
  const std::string& bim_path = files.bim;
  const std::string& fam_path = files.fam;
  try {
    Samples samples;
    // The .fam file comes first because the phenotype file is matched against its samples, and the
    // sample count is needed to size the .bed blocks.
    std::string error = read_fam(fam_path, options.stop, samples);
    if (error.empty() && !options.pheno_path.empty())
      error = read_pheno(options.pheno_path, options.stop, samples);
    if (!error.empty()) return bad_input_status(std::move(error));
    const auto total_samples = static_cast<int64_t>(samples.ids.size());
    if (total_samples == 0) return bad_input_status(file_message(fam_path, "has no samples"));
    if (total_samples > kMaxCount) {
      return bad_input_status(count_outside_message(fam_path, "sample count", total_samples));
    }

    std::vector<std::string> markers, chromosomes;
    std::vector<mrmr::VariantFacts> variants;
    error = read_bim(bim_path, options.stop, markers, chromosomes, variants);
    if (!error.empty()) return bad_input_status(std::move(error));
    const auto marker_count = static_cast<int64_t>(markers.size());
    if (marker_count == 0) return bad_input_status(file_message(bim_path, "has no markers"));
    const int per_marker = features_per_marker(options.encoding);
    // The limit applies to features, not markers: 600 markers coded as NAME:het and NAME:hom count
    // as 1200. It is checked on all markers, before the filters take some out.
    if (marker_count * per_marker > kMaxCount) {
      return bad_input_status(
          count_outside_message(bim_path, "feature count", marker_count * per_marker));
    }

    FileDescriptor fd;
    int64_t size = 0;
    error = open_input_file(bed_path, fd, size, options.stop);
    if (!error.empty()) return bad_input_status(std::move(error));
    // Its blocks are read at their offsets, by several threads at once.
    if (size < 0) {
      return bad_input_status(file_message(
          bed_path,
          "is not a regular file; a .bed file is read at its offsets, so it must be one"));
    }
    // A byte holds four samples and each marker starts on a new byte: 10 samples take (10 + 3) / 4
    // = 3 bytes, so 5 markers need 3 + 5 * 3 = 18 bytes with the header.
    const int64_t block_bytes = (total_samples + 3) / 4;
    const int64_t needed = 3 + marker_count * block_bytes;
    unsigned char magic[3] = {};
    ssize_t got = 0;
    do {
      // Reads at offset 0 without moving the file position, and tries again when a signal
      // interrupts the call.
      got = ::pread(fd.get(), magic, 3, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return bad_input_status(cannot_read_message(bed_path, errno));
    // Tested before the .bed bytes, since gzip data would fail that test too and get a message
    // that does not say to decompress it.
    if (got > 0 && starts_gzip_data(magic, static_cast<std::size_t>(got))) {
      return bad_input_status(file_message(
          bed_path, "is gzip data; a .bed file is read as it is, so decompress it first"));
    }
    // A file of fewer than 3 bytes ends here as well, so the third byte is known to have been read
    // when it is tested below.
    if (got < 3 || magic[0] != kMagic[0] || magic[1] != kMagic[1]) {
      return bad_input_status(
          file_message(bed_path, "is not a PLINK 1 .bed file (its first bytes are not 6c 1b)"));
    }
    if (magic[2] != kMagic[2]) {
      return bad_input_status(file_message(
          bed_path, "is in sample-major mode; only SNP-major .bed files (third byte 01) are read"));
    }
    const std::string shape = std::to_string(marker_count) + " markers of " +
                              std::to_string(total_samples) + " samples need " +
                              std::to_string(needed) + " bytes, the file has ";
    // The size must match exactly, not just suffice: a .bed file that belongs to another .bim or
    // .fam file mostly shows itself here. It also means that the block of every marker lies within
    // the file.
    if (size != needed) {
      return bad_input_status(file_message(
          bed_path, (size < needed ? "too short: " : "too long: ") + shape + std::to_string(size)));
    }

    FilterSelection selection;
    // The filters run before the phenotypes become classes, so a sample they remove cannot bring
    // in a class of its own.
    error = filter_bed_file(options.filters, false, bed_path, fd.get(), fam_path, bim_path,
                            samples.ids, samples.founders, samples.males, markers, chromosomes,
                            options.stop,
                            selection, report.filtered);
    if (!error.empty()) return bad_input_status(std::move(error));
    std::vector<int64_t> order;
    for (int64_t v = 0; v < marker_count; ++v) {
      // Keeps the indices of the chosen markers in file order: the marks 1, 0, 1 give the order 0,
      // 2.
      if (selection.variants[static_cast<std::size_t>(v)] != 0) order.push_back(v);
    }

    // Samples with a phenotype among those the filters keep, their
    // phenotypes as classes.
    const std::string& pheno_path = options.pheno_path.empty() ? fam_path : options.pheno_path;
    PhenotypeClasses classes;
    const Status kept = phenotype_classes(samples.phenotypes, samples.lines, pheno_path,
                                          &selection.samples, classes, report);
    if (!kept.ok()) return kept;

    // classes.kept picks the samples and `order` the markers, both as indices into the full lists,
    // so `markers`, `variants` and samples.ids are not cut down first.
    const BedLayout layout{bed_path,     fd.get(), markers,          samples.ids,
                           classes.kept, order,    options.encoding, options.missing,
                           options.stop};
    // Progress counts bytes of genotypes, so the 3 header bytes are left out: 15 for the file of
    // 18 bytes above.
    ProgressTicker ticker(progress, needed - 3);
    return genotype_dataset(layout, threads, ticker, markers, variants, classes, out, report);
  } catch (const std::bad_alloc&) {
    // The readers and vectors above may throw when memory runs out; the caller gets a status
    // instead of an exception.
    return out_of_memory_status();
  }
}

}  // namespace mrmr::detail
