#include "formats/vcf_genotypes.h"

#include <htslib/hts.h>
#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts_log.h>
#include <htslib/kseq.h>
#include <htslib/kstring.h>
#include <htslib/vcf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <unordered_map>

#include "base/file_descriptor.h"
#include "files/messages.h"
#include "formats/bed_counts.h"
#include "formats/genotype_dataset.h"
#include "formats/plink_text.h"
#include "formats/read_progress.h"
#include "mrmr/limits.h"
#include "threads/parallel_parts.h"

namespace mrmr::detail {

namespace {

using mrmr::Status;

// The .bed codes of a genotype: two copies of the counted allele, missing,
// heterozygous, no copy.
constexpr uint8_t kTwoCopies = 0, kMissing = 1, kOneCopy = 2, kNoCopy = 3;

// Threads that decompress: a few are enough to keep the parsers fed.
constexpr int32_t kMostDecompressionThreads = 4;
// Threads that parse and pack records, and the records of each a round.
constexpr int64_t kMostPackingThreads = 8;
constexpr int64_t kRecordsPerPart = 256;

struct HtsFileCloser {
  void operator()(htsFile* file) const { hts_close(file); }
};
struct HeaderFree {
  void operator()(bcf_hdr_t* header) const { bcf_hdr_destroy(header); }
};
struct RecordFree {
  void operator()(bcf1_t* record) const { bcf_destroy(record); }
};

// "ID", or "CHROM:POS:REF:ALT" when the ID is "."; the alternate allele
// joined to the ID when a multi-allelic record is split.
std::string marker_name(const bcf_hdr_t* header, const bcf1_t* record, int alt, bool split) {
  const char* alt_text = alt < record->n_allele ? record->d.allele[alt] : ".";
  const std::string id = record->d.id;
  if (id != ".") return split ? id + ":" + alt_text : id;
  return std::string(bcf_seqname_safe(header, record)) + ":" + std::to_string(record->pos + 1) +
         ":" + record->d.allele[0] + ":" + alt_text;
}

// GT values below this are those of a diploid call of a biallelic record:
// missing (0, 1) or allele 0 or 1, phased or not (2 to 5).
constexpr uint32_t kSmallValues = 6;

// The .bed code of each pair of small GT values (first * kSmallValues +
// second), counting ALT (or REF) copies.
std::array<uint8_t, kSmallValues * kSmallValues> diploid_codes(bool count_alt) {
  std::array<uint8_t, kSmallValues * kSmallValues> codes{};
  for (uint32_t a = 0; a < kSmallValues; ++a) {
    for (uint32_t b = 0; b < kSmallValues; ++b) {
      uint8_t code = kMissing;
      if (a >= 2 && b >= 2) {
        const int copies = int{((a >> 1) - 1 == 1) == count_alt} +
                           int{((b >> 1) - 1 == 1) == count_alt};
        code = copies == 2 ? kTwoCopies : copies == 1 ? kOneCopy : kNoCopy;
      }
      codes[a * kSmallValues + b] = code;
    }
  }
  return codes;
}

// The block of a biallelic record whose calls are all diploid, four
// samples a byte by the table; false (the block part written) at the first
// call that is not, for the general way.
bool pack_diploid(const int32_t* gt, int sample_count,
                  const std::array<uint8_t, kSmallValues * kSmallValues>& codes, uint8_t* block) {
  for (int s = 0; s < sample_count; s += 4) {
    const int end = std::min(sample_count, s + 4);
    unsigned byte = 0;
    for (int j = s; j < end; ++j) {
      const auto first = static_cast<uint32_t>(gt[2 * j]);
      const auto second = static_cast<uint32_t>(gt[2 * j + 1]);
      if (first >= kSmallValues || second >= kSmallValues) return false;
      byte |= unsigned{codes[first * kSmallValues + second]} << (2 * (j - s));
    }
    block[s / 4] = static_cast<uint8_t>(byte);
  }
  return true;
}

// The record's place in messages: "record 7 (ID at CHROM:POS)".
std::string record_place(const bcf_hdr_t* header, const bcf1_t* record, int64_t number) {
  return "record " + std::to_string(number) + " (" + record->d.id + " at " +
         bcf_seqname_safe(header, record) + ":" + std::to_string(record->pos + 1) + ")";
}

// One part's share of a round of records, with its own copy of the header
// (htslib adds to a header what a record names and the header lacks), its
// own record and GT buffer; what the share gave: the blocks of its markers
// in the .bed form, their names, the records skipped, the first fault.
struct RecordPacker {
  explicit RecordPacker(const bcf_hdr_t* shared)
      : header(bcf_hdr_dup(shared)), record(bcf_init()) {
    if (!header || !record) throw std::bad_alloc();
  }
  RecordPacker(const RecordPacker&) = delete;
  RecordPacker& operator=(const RecordPacker&) = delete;
  ~RecordPacker() {
    std::free(gt);
    std::free(line.s);
  }

  void clear() {
    blocks.clear();
    markers.clear();
    variants.clear();
    skipped = 0;
    error.clear();
  }
  // Parses a line of VCF text into record (number: 1-based in the file).
  bool parse(const std::string& text, const std::string& path, int64_t number);
  bool pack(const mrmr::VcfOptions& options, const std::string& path, int sample_count,
            int64_t number, bcf1_t* rec);

  std::unique_ptr<bcf_hdr_t, HeaderFree> header;
  std::unique_ptr<bcf1_t, RecordFree> record;
  int32_t* gt = nullptr;
  int gt_capacity = 0;
  kstring_t line = {0, 0, nullptr};
  std::vector<uint8_t> blocks;
  std::vector<std::string> markers;
  std::vector<mrmr::VariantFacts> variants;
  int64_t skipped = 0;
  std::string error;
};

bool RecordPacker::parse(const std::string& text, const std::string& path, int64_t number) {
  line.l = 0;
  if (kputsn(text.data(), text.size(), &line) < 0) throw std::bad_alloc();
  if (vcf_parse(&line, header.get(), record.get()) < 0) {
    error = file_message(path, "record " + std::to_string(number) + " cannot be read");
    return false;
  }
  return true;
}

bool RecordPacker::pack(const mrmr::VcfOptions& options, const std::string& path,
                        int sample_count, int64_t number, bcf1_t* rec) {
  const bcf_hdr_t* hdr = header.get();
  if (bcf_unpack(rec, BCF_UN_STR) < 0 || rec->errcode != 0) {
    error = file_message(path, "record " + std::to_string(number) + " cannot be read");
    return false;
  }
  const int alleles = rec->n_allele;
  if (alleles > 2 && options.multiallelic == mrmr::Multiallelic::skip) {
    ++skipped;
    return true;
  }
  const int values = bcf_get_genotypes(hdr, rec, &gt, &gt_capacity);
  if (values == -3 || values == -1) {
    error = file_message(path, record_place(hdr, rec, number) + ": has no GT field");
    return false;
  }
  if (values < 0) throw std::bad_alloc();
  const int ploidy = values / sample_count;
  if (ploidy < 1 || ploidy > 2 || ploidy * sample_count != values) {
    error = file_message(path, record_place(hdr, rec, number) + ": a GT of " +
                                   std::to_string(ploidy) +
                                   " alleles; diploid and haploid calls are read");
    return false;
  }
  const auto block_bytes = static_cast<std::size_t>((sample_count + 3) / 4);
  const bool split = alleles > 2;
  const bool count_alt = options.counted == mrmr::CountedAllele::alt;
  static const auto alt_codes = diploid_codes(true);
  static const auto ref_codes = diploid_codes(false);
  const auto push_variant = [&](int alt) {
    const std::string alt_allele = alt < alleles ? rec->d.allele[alt] : ".";
    const std::string ref_allele = rec->d.allele[0];
    variants.push_back({bcf_seqname_safe(hdr, rec), rec->pos + 1, rec->d.id,
                        count_alt ? alt_allele : ref_allele, count_alt ? ref_allele : alt_allele});
  };
  for (int alt = 1; alt < std::max(2, alleles); ++alt) {
    // A marker is REF against this ALT allele; the other ALT alleles of a
    // split record count as REF, as bcftools norm -m- splits them.
    const auto is_counted = [alt, count_alt](int32_t value) {
      return (bcf_gt_allele(value) == alt) == count_alt;
    };
    const std::size_t start = blocks.size();
    blocks.resize(start + block_bytes, 0);
    uint8_t* block = blocks.data() + start;
    if (alleles == 2 && ploidy == 2 &&
        pack_diploid(gt, sample_count, count_alt ? alt_codes : ref_codes, block)) {
      markers.push_back(marker_name(hdr, rec, alt, split));
      push_variant(alt);
      continue;
    }
    std::fill(block, block + block_bytes, uint8_t{0});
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
    markers.push_back(marker_name(hdr, rec, alt, split));
    push_variant(alt);
  }
  return true;
}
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

// A round of records as the file gives them: lines of VCF text, or BCF
// records not yet unpacked.
struct Round {
  std::vector<std::string> texts;
  std::vector<std::unique_ptr<bcf1_t, RecordFree>> records;
  int64_t count = 0;
  bool end = false;   // the file's last round
  std::string error;  // the file could not be read
};

struct RoundReader {
  RoundReader(htsFile* file_, bcf_hdr_t* header_, const std::string& path_, bool text_,
              int64_t most_)
      : file(file_), header(header_), path(path_), text(text_), most(most_) {}

  htsFile* file;
  bcf_hdr_t* header;
  const std::string& path;
  bool text;
  int64_t most;  // records a round
  kstring_t line = {0, 0, nullptr};

  RoundReader(const RoundReader&) = delete;
  RoundReader& operator=(const RoundReader&) = delete;
  ~RoundReader() { std::free(line.s); }

  // The next round, after `before` records.
  void read(Round& round, int64_t before) {
    round.count = 0;
    while (round.count < most) {
      const auto at = static_cast<std::size_t>(round.count);
      int got = 0;
      if (text) {
        got = hts_getline(file, KS_SEP_LINE, &line);
        if (got >= 0 && line.l == 0) continue;
        if (got >= 0) {
          if (round.texts.size() <= at) round.texts.emplace_back();
          round.texts[at].assign(line.s, line.l);
        }
      } else {
        if (round.records.size() <= at) round.records.emplace_back(bcf_init());
        if (!round.records[at]) throw std::bad_alloc();
        got = bcf_read(file, header, round.records[at].get());
      }
      if (got == -1) {
        round.end = true;
        return;
      }
      if (got < -1) {
        round.error = file_message(path, "record " + std::to_string(before + round.count + 1) +
                                             " cannot be read (not VCF or BCF)");
        round.end = true;
        return;
      }
      ++round.count;
    }
  }
};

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
    // Before the records, so that a file without phenotypes fails at once;
    // again once the filters have left samples out.
    PhenotypeClasses classes;
    const Status kept =
        phenotype_classes(phenotypes, lines, options.pheno_path, nullptr, classes, report);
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
    std::vector<mrmr::VariantFacts> variants;
    const int per_marker = features_per_marker(options.encoding);

    // Records are read in rounds: one thread takes the lines of a VCF (or
    // the records of a BCF) of the next round while htslib's threads
    // decompress, and the parts of this round are parsed and packed at once.
    const bool text = hts_get_format(file.get())->format == vcf;
    const int64_t parts = std::clamp<int64_t>(threads, 1, kMostPackingThreads);
    std::vector<std::unique_ptr<RecordPacker>> packers;
    for (int64_t p = 0; p < parts; ++p) {
      packers.push_back(std::make_unique<RecordPacker>(header.get()));
    }
    RoundReader reader{file.get(), header.get(), path, text, parts * kRecordsPerPart};
    Round rounds[2];
    reader.read(rounds[0], 0);
    ProgressTicker ticker(progress, size > 0 ? size : 0);
    int64_t number = 0;  // records before the round
    for (int current = 0;; current = 1 - current) {
      if (options.stop != nullptr && options.stop->load(std::memory_order_relaxed)) {
        return bad_input_status(file_message(path, "the read was stopped"));
      }
      Round& round = rounds[current];
      if (!round.error.empty()) return bad_input_status(std::move(round.error));
      const int64_t count = round.count;
      const bool more = !round.end;
      const int64_t used = std::min(parts, (count + kRecordsPerPart - 1) / kRecordsPerPart);
      if (used + int64_t{more} == 0) break;
      run_parts(used + int64_t{more}, [&](int64_t part) {
        if (part == used) {
          reader.read(rounds[1 - current], number + count);
          return;
        }
        RecordPacker& packer = *packers[static_cast<std::size_t>(part)];
        packer.clear();
        for (int64_t i = count * part / used; i < count * (part + 1) / used; ++i) {
          bcf1_t* rec = nullptr;
          if (text) {
            if (!packer.parse(round.texts[static_cast<std::size_t>(i)], path, number + i + 1)) {
              return;
            }
            rec = packer.record.get();
          } else {
            rec = round.records[static_cast<std::size_t>(i)].get();
          }
          if (!packer.pack(options, path, sample_count, number + i + 1, rec)) return;
        }
      });
      // The parts in record order: the first fault of the earliest part is
      // the first of the file.
      for (int64_t part = 0; part < used; ++part) {
        RecordPacker& packer = *packers[static_cast<std::size_t>(part)];
        if (!packer.error.empty()) return bad_input_status(std::move(packer.error));
        buffer.insert(buffer.end(), packer.blocks.begin(), packer.blocks.end());
        for (std::string& name : packer.markers) markers.push_back(std::move(name));
        for (mrmr::VariantFacts& facts : packer.variants) variants.push_back(std::move(facts));
        report.skipped_multiallelic += packer.skipped;
      }
      number += count;
      if (static_cast<int64_t>(markers.size()) * per_marker > kMaxCount) {
        return bad_input_status(count_outside_message(
            path, "feature count", static_cast<int64_t>(markers.size()) * per_marker));
      }
      if (static_cast<int64_t>(buffer.size()) >= per_buffer * block_bytes) {
        if (!write_all(blocks.get(), buffer.data(), buffer.size())) throw std::bad_alloc();
        buffer.clear();
        ticker.tick(bytes_read(file.get()));
      }
      if (!more) break;
    }
    if (!write_all(blocks.get(), buffer.data(), buffer.size())) throw std::bad_alloc();
    if (markers.empty()) return bad_input_status(file_message(path, "has no markers"));

    std::vector<std::string> names(static_cast<std::size_t>(sample_count));
    for (int s = 0; s < sample_count; ++s) names[static_cast<std::size_t>(s)] = header->samples[s];
    // The blocks are those of a .bed file now, and so are the filters.
    std::vector<std::string> chromosomes;
    chromosomes.reserve(variants.size());
    for (const mrmr::VariantFacts& facts : variants) chromosomes.push_back(facts.chrom);
    // A VCF names no parents and no sex: every sample is a founder and none
    // is male, as plink1.9 reads it.
    const std::vector<char> founders(names.size(), 1), males(names.size(), 0);
    FilterSelection selection;
    error = filter_bed_file(options.filters, true, path, blocks.get(), path, path, names, founders,
                            males, markers, chromosomes, options.stop, selection,
                            report.filtered);
    if (!error.empty()) return bad_input_status(std::move(error));
    std::vector<int64_t> order;
    for (std::size_t v = 0; v < markers.size(); ++v) {
      if (selection.variants[v] != 0) order.push_back(static_cast<int64_t>(v));
    }
    classes = {};
    const Status kept_by_filters = phenotype_classes(phenotypes, lines, options.pheno_path,
                                                     &selection.samples, classes, report);
    if (!kept_by_filters.ok()) return kept_by_filters;
    const BedLayout layout{path,         blocks.get(), markers,          names,
                           classes.kept, order,        options.encoding, options.missing,
                           options.stop};
    // The progress is that of the file; the rows take a moment after it.
    const mrmr::ReadProgress none;
    ProgressTicker rows(none, 0);
    const Status status =
        genotype_dataset(layout, threads, rows, markers, variants, classes, out, report);
    if (status.ok()) ticker.finish();
    return status;
  } catch (const std::bad_alloc&) {
    return out_of_memory_status();
  }
}

}  // namespace mrmr::detail
