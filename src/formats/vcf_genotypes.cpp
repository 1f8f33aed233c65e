#include "formats/vcf_genotypes.h"

#include <htslib/hts.h>
#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts_log.h>
#include <htslib/vcf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <unordered_map>

#include "base/file_descriptor.h"
#include "files/messages.h"
#include "formats/genotype_dataset.h"
#include "formats/plink_text.h"
#include "formats/read_progress.h"
#include "mrmr/limits.h"

namespace mrmr::detail {

namespace {

using mrmr::Status;

// The .bed codes of a genotype: two copies of the counted allele, missing,
// heterozygous, no copy.
constexpr uint8_t kTwoCopies = 0, kMissing = 1, kOneCopy = 2, kNoCopy = 3;

// Threads that decompress: a few are enough to keep the parser fed.
constexpr int32_t kMostDecompressionThreads = 4;

struct HtsFileCloser {
  void operator()(htsFile* file) const { hts_close(file); }
};
struct HeaderFree {
  void operator()(bcf_hdr_t* header) const { bcf_hdr_destroy(header); }
};
struct RecordFree {
  void operator()(bcf1_t* record) const { bcf_destroy(record); }
};

// The phenotype of every VCF sample (empty: none) and the line that gave it.
std::string read_phenotypes(const mrmr::VcfOptions& options, const bcf_hdr_t* header,
                            const std::string& vcf_path, std::vector<std::string>& phenotypes,
                            std::vector<int64_t>& lines) {
  const std::string& path = options.pheno_path;
  const int samples = bcf_hdr_nsamples(header);
  std::unordered_map<std::string_view, std::size_t> index;
  for (int s = 0; s < samples; ++s) index.emplace(header->samples[s], static_cast<std::size_t>(s));
  phenotypes.assign(static_cast<std::size_t>(samples), std::string{});
  lines.assign(static_cast<std::size_t>(samples), 0);
  std::size_t column = 2;  // the value of "FID IID value"
  bool first = true;
  return for_each_row(
      path, options.stop, std::size_t{kMaxCount},
      [&](int64_t line, const std::vector<std::string_view>& fields,
          std::size_t count) -> std::string {
        const bool header_line = first && count >= 2 && fields[0] == "FID" && fields[1] == "IID";
        if (first && !options.pheno_name.empty()) {
          if (!header_line) {
            return line_message(path, line,
                                "is not a header \"FID IID ...\" that names the column " +
                                    options.pheno_name + " of --pheno-name");
          }
          const auto found = std::find(fields.begin() + 2, fields.end(), options.pheno_name);
          if (found == fields.end()) {
            return line_message(path, line, "the header has no column " + options.pheno_name);
          }
          column = static_cast<std::size_t>(found - fields.begin());
        }
        first = false;
        if (header_line) return {};
        if (count <= column) {
          return line_message(path, line,
                              "has " + std::to_string(count) + " fields; the phenotype is field " +
                                  std::to_string(column + 1));
        }
        const auto found = index.find(fields[1]);
        if (found == index.end()) {
          return line_message(path, line,
                              "sample " + std::string(fields[0]) + " " + std::string(fields[1]) +
                                  " is not a sample of " + vcf_path + " (matched by IID)");
        }
        int64_t& before = lines[found->second];
        if (before != 0) {
          return line_message(path, line,
                              "sample " + std::string(fields[1]) + " has a phenotype on line " +
                                  std::to_string(before) + " already");
        }
        before = line;
        const Phenotype kind = parse_phenotype(fields[column]);
        if (kind == Phenotype::not_integer)
          return not_integer(path, line, fields[0], fields[1], fields[column]);
        if (kind == Phenotype::value) phenotypes[found->second] = std::string(fields[column]);
        return {};
      });
}

// "ID", or "CHROM:POS:REF:ALT" when the ID is "."; the alternate allele
// joined to the ID when a multi-allelic record is split.
std::string marker_name(const bcf_hdr_t* header, const bcf1_t* record, int alt, bool split) {
  const char* alt_text = alt < record->n_allele ? record->d.allele[alt] : ".";
  const std::string id = record->d.id;
  if (id != ".") return split ? id + ":" + alt_text : id;
  return std::string(bcf_seqname_safe(header, record)) + ":" + std::to_string(record->pos + 1) +
         ":" + record->d.allele[0] + ":" + alt_text;
}

// The record's place in messages: "record 7 (ID at CHROM:POS)".
std::string record_place(const bcf_hdr_t* header, const bcf1_t* record, int64_t number) {
  return "record " + std::to_string(number) + " (" + record->d.id + " at " +
         bcf_seqname_safe(header, record) + ":" + std::to_string(record->pos + 1) + ")";
}

// Compressed bytes read so far, for the progress display.
int64_t bytes_read(htsFile* file) {
  if (file->is_bgzf != 0) return bgzf_tell(file->fp.bgzf) >> 16;
  return static_cast<int64_t>(htell(file->fp.hfile));
}

// Writes all of data to fd.
bool write_all(int fd, const uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

Status read_vcf_file(const std::string& path, const mrmr::VcfOptions& options, int32_t threads,
                     ReadResult& out, mrmr::ReadReport& report,
                     const mrmr::ReadProgress& progress) {
  report = {};
  try {
    if (options.pheno_path.empty()) {
      return bad_input_status(
          file_message(path, "a VCF has no phenotypes: they come from a --pheno file"));
    }
    // htslib's own lines on stderr would repeat what the messages say.
    hts_set_log_level(HTS_LOG_OFF);
    FileDescriptor probe;
    int64_t size = 0;
    std::string error = open_input_file(path, probe, size, options.stop);
    if (!error.empty()) return bad_input_status(std::move(error));
    probe = FileDescriptor();
    std::unique_ptr<htsFile, HtsFileCloser> file(hts_open(path.c_str(), "r"));
    if (!file && errno == ENOEXEC) {
      return bad_input_status(file_message(path, "is not a VCF or BCF file"));
    }
    if (!file) return bad_input_status(cannot_open_message(path, errno));
    if (hts_get_format(file.get())->category != variant_data) {
      return bad_input_status(file_message(path, "is not a VCF or BCF file"));
    }
    int32_t decompression = options.threads > 0 ? options.threads : threads;
    decompression = std::clamp<int32_t>(decompression, 1, kMostDecompressionThreads);
    if (decompression > 1) hts_set_threads(file.get(), static_cast<int>(decompression));
    std::unique_ptr<bcf_hdr_t, HeaderFree> header(bcf_hdr_read(file.get()));
    if (!header) return bad_input_status(file_message(path, "has no VCF header that can be read"));
    const int sample_count = bcf_hdr_nsamples(header.get());
    if (sample_count == 0) return bad_input_status(file_message(path, "has no samples"));
    const int gt_id = bcf_hdr_id2int(header.get(), BCF_DT_ID, "GT");
    if (gt_id < 0 || !bcf_hdr_idinfo_exists(header.get(), BCF_HL_FMT, gt_id)) {
      return bad_input_status(
          file_message(path, "has no GT field in its header (##FORMAT=<ID=GT,...>)"));
    }

    std::vector<std::string> phenotypes;
    std::vector<int64_t> lines;
    error = read_phenotypes(options, header.get(), path, phenotypes, lines);
    if (!error.empty()) return bad_input_status(std::move(error));
    PhenotypeClasses classes;
    const Status kept = phenotype_classes(phenotypes, lines, options.pheno_path, classes, report);
    if (!kept.ok()) return kept;

    // The genotypes of each marker in the .bed form, in memory, read by the
    // .bed reader's own code after the file's end.
    FileDescriptor blocks(static_cast<int>(::memfd_create("mrmr-vcf-genotypes", MFD_CLOEXEC)));
    if (blocks.get() < 0) return bad_input_status(cannot_open_message("memfd", errno));
    static constexpr uint8_t kMagic[3] = {0x6c, 0x1b, 0x01};
    const auto n = static_cast<int64_t>(sample_count);
    const int64_t block_bytes = (n + 3) / 4;
    // Blocks gathered before they are written, a few MB at once.
    const int64_t per_buffer = std::max<int64_t>(1, (int64_t{4} << 20) / block_bytes);
    std::vector<uint8_t> buffer;
    buffer.reserve(static_cast<std::size_t>(per_buffer * block_bytes));
    buffer.insert(buffer.end(), kMagic, kMagic + 3);
    std::vector<std::string> markers;
    const int per_marker = features_per_marker(options.encoding);

    std::unique_ptr<bcf1_t, RecordFree> record(bcf_init());
    if (!record) throw std::bad_alloc();
    int32_t* gt = nullptr;
    int gt_capacity = 0;
    const std::unique_ptr<int32_t*, void (*)(int32_t**)> gt_owner(
        &gt, [](int32_t** p) { std::free(*p); });
    ProgressTicker ticker(progress, size > 0 ? size : 0);
    int64_t number = 0;
    int result = 0;
    while ((result = bcf_read(file.get(), header.get(), record.get())) == 0) {
      ++number;
      if (options.stop != nullptr && options.stop->load(std::memory_order_relaxed)) {
        return bad_input_status(file_message(path, "the read was stopped"));
      }
      bcf1_t* rec = record.get();
      if (bcf_unpack(rec, BCF_UN_STR) < 0 || rec->errcode != 0) {
        return bad_input_status(
            file_message(path, "record " + std::to_string(number) + " cannot be read"));
      }
      const int alleles = rec->n_allele;
      if (alleles > 2 && options.multiallelic == mrmr::Multiallelic::skip) {
        ++report.skipped_multiallelic;
        continue;
      }
      const int values = bcf_get_genotypes(header.get(), rec, &gt, &gt_capacity);
      if (values == -3 || values == -1) {
        return bad_input_status(
            file_message(path, record_place(header.get(), rec, number) + ": has no GT field"));
      }
      if (values < 0) throw std::bad_alloc();
      const int ploidy = values / sample_count;
      if (ploidy < 1 || ploidy > 2 || ploidy * sample_count != values) {
        return bad_input_status(file_message(
            path, record_place(header.get(), rec, number) + ": a GT of " +
                      std::to_string(ploidy) + " alleles; diploid and haploid calls are read"));
      }
      const bool split = alleles > 2;
      for (int alt = 1; alt < std::max(2, alleles); ++alt) {
        // A marker is REF against this ALT allele; the other ALT alleles of
        // a split record count as REF, as bcftools norm -m- splits them.
        const bool count_alt = options.counted == mrmr::CountedAllele::alt;
        const auto is_counted = [alt, count_alt](int32_t value) {
          return (bcf_gt_allele(value) == alt) == count_alt;
        };
        const std::size_t start = buffer.size();
        buffer.resize(start + static_cast<std::size_t>(block_bytes), 0);
        uint8_t* block = buffer.data() + start;
        for (int s = 0; s < sample_count; ++s) {
          const int32_t* call = gt + s * ploidy;
          uint8_t code = kMissing;
          if (!bcf_gt_is_missing(call[0])) {
            const bool first = is_counted(call[0]);
            if (ploidy == 1 || call[1] == bcf_int32_vector_end) {
              code = first ? kTwoCopies : kNoCopy;  // a haploid call: its one allele
            } else if (!bcf_gt_is_missing(call[1])) {
              const int copies = int{first} + int{is_counted(call[1])};
              code = copies == 2 ? kTwoCopies : copies == 1 ? kOneCopy : kNoCopy;
            }
          }
          block[s / 4] = static_cast<uint8_t>(block[s / 4] | code << (2 * (s % 4)));
        }
        markers.push_back(marker_name(header.get(), rec, alt, split));
        if (static_cast<int64_t>(markers.size()) * per_marker > kMaxCount) {
          return bad_input_status(count_outside_message(
              path, "feature count", static_cast<int64_t>(markers.size()) * per_marker));
        }
      }
      if (static_cast<int64_t>(buffer.size()) >= per_buffer * block_bytes) {
        if (!write_all(blocks.get(), buffer.data(), buffer.size())) throw std::bad_alloc();
        buffer.clear();
        ticker.tick(bytes_read(file.get()));
      }
    }
    if (result < -1) {
      return bad_input_status(file_message(
          path, "record " + std::to_string(number + 1) + " cannot be read (not VCF or BCF)"));
    }
    if (!write_all(blocks.get(), buffer.data(), buffer.size())) throw std::bad_alloc();
    if (markers.empty()) return bad_input_status(file_message(path, "has no markers"));

    std::vector<std::string> names(static_cast<std::size_t>(sample_count));
    for (int s = 0; s < sample_count; ++s) names[static_cast<std::size_t>(s)] = header->samples[s];
    const BedLayout layout{path,         blocks.get(),     markers,         names,
                           classes.kept, options.encoding, options.missing, options.stop};
    ProgressTicker rows(progress, size > 0 ? size : 0);
    return genotype_dataset(layout, threads, rows, markers, classes, out, report);
  } catch (const std::bad_alloc&) {
    return out_of_memory_status();
  }
}

}  // namespace mrmr::detail
