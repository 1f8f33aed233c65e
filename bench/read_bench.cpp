// Times the readers of the files people have, beside the packed reader of
// the two-file form, and ranks from them for the memory figures.
//
//   read_bench make-csv PATH N M [SEED]
//     Writes a comma-separated file of N samples x M random 0/1 features
//     under a header row, the label (0 or 1) first.
//   read_bench make-measured-csv PATH N M [SEED]
//     The same with M measured features: random reals of 4 significant
//     digits, as such tables hold them (17.99, 0.2776, 1001).
//   read_bench make-bed PREFIX N M [SEED]
//     Writes a PLINK fileset PREFIX.bed/.bim/.fam of N samples (phenotype 1
//     or 2) and M markers of random genotypes, none missing.
//   read_bench convert csv|bed|bed-genotype|bed-additive PATH TEXT [PACKED]
//     Reads the file (the fileset by the dominant, genotype or additive
//     encoding) and writes it in the two-file form, for the packed reader's
//     rate on the same data; a dataset of several levels (bed-additive)
//     into TEXT alone, in its own file form.
//   read_bench read csv|bed|packed|leveled PATH [PACKED]
//     Reads the file (csv: PATH; bed: the fileset PATH; packed: the text
//     file PATH with the packed file PACKED; leveled: the file of several
//     levels PATH) and prints "key value" lines: bytes (of the files read),
//     seconds, bytes_per_second.
//   read_bench rank csv|bed|packed PATH [PACKED] --top K
//     Reads as above, then makes the first K picks (MID); prints the last
//     pick. Run under timed_run for the peak memory.
//
// Errors print their message and exit with status 1.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mrmr/mrmr.h"

namespace {

int fail(const std::string& message) {
  std::printf("%s\n", message.c_str());
  return 1;
}

int64_t file_bytes(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

int make_csv(const std::string& path, int64_t n, int64_t m, unsigned seed) {
  if (n < 1 || m < 1) return fail("the counts must be at least 1");
  std::mt19937_64 random(seed);
  std::ofstream out(path, std::ios::binary);
  std::string line = "label";
  for (int64_t f = 0; f < m; ++f) line += ",m" + std::to_string(f + 1);
  line += '\n';
  out << line;
  for (int64_t s = 0; s < n; ++s) {
    line.clear();
    uint64_t bits = random();
    line += static_cast<char>('0' + (bits & 1));
    for (int64_t f = 0; f < m; ++f) {
      if (f % 64 == 63) bits = random();
      line += ',';
      line += static_cast<char>('0' + ((bits >> (f % 64)) & 1));
    }
    line += '\n';
    out << line;
  }
  return out.good() ? 0 : fail(path + ": cannot be written");
}

int make_measured_csv(const std::string& path, int64_t n, int64_t m, unsigned seed) {
  if (n < 1 || m < 1) return fail("the counts must be at least 1");
  std::mt19937_64 random(seed);
  std::lognormal_distribution<double> value(0.0, 2.0);
  std::ofstream out(path, std::ios::binary);
  std::string line = "label";
  for (int64_t f = 0; f < m; ++f) line += ",m" + std::to_string(f + 1);
  line += '\n';
  out << line;
  char cell[32];
  for (int64_t s = 0; s < n; ++s) {
    line.clear();
    line += static_cast<char>('0' + (random() & 1));
    for (int64_t f = 0; f < m; ++f) {
      std::snprintf(cell, sizeof cell, ",%.4g", value(random));
      line += cell;
    }
    line += '\n';
    out << line;
  }
  return out.good() ? 0 : fail(path + ": cannot be written");
}

int make_bed(const std::string& prefix, int64_t n, int64_t m, unsigned seed) {
  std::mt19937_64 random(seed);
  std::ofstream fam(prefix + ".fam"), bim(prefix + ".bim");
  std::ofstream bed(prefix + ".bed", std::ios::binary);
  for (int64_t s = 0; s < n; ++s) {
    fam << "f" << s << " i" << s << " 0 0 1 " << (1 + (random() & 1)) << '\n';
  }
  const char magic[3] = {0x6c, 0x1b, 0x01};
  bed.write(magic, 3);
  if (n < 1 || m < 1) return fail("the counts must be at least 1");
  std::vector<unsigned char> block(static_cast<std::size_t>((n + 3) / 4));
  for (int64_t marker = 0; marker < m; ++marker) {
    bim << "1 rs" << marker + 1 << " 0 " << marker + 1 << " A G\n";
    for (std::size_t i = 0; i < block.size(); ++i) {
      // Random codes, the missing code 01 turned into 11.
      auto byte = static_cast<unsigned char>(random());
      for (int j = 0; j < 4; ++j) {
        if (((byte >> (2 * j)) & 3) == 1) byte = static_cast<unsigned char>(byte | (2 << (2 * j)));
      }
      block[i] = byte;
    }
    bed.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size()));
  }
  return fam.good() && bim.good() && bed.good() ? 0 : fail(prefix + ": cannot be written");
}

mrmr::Status read(const std::string& kind, const std::string& path, const std::string& packed,
                  mrmr::Dataset& dataset, int64_t& bytes) {
  std::vector<std::string> names;
  if (kind == "csv") {
    bytes = file_bytes(path);
    return mrmr::read_csv(path, {}, dataset, names);
  }
  if (kind.rfind("bed", 0) == 0) {
    bytes = file_bytes(path + ".bed");
    mrmr::PlinkOptions options;
    if (kind == "bed-genotype") options.encoding = mrmr::GenotypeEncoding::genotype;
    if (kind == "bed-additive") options.encoding = mrmr::GenotypeEncoding::additive;
    return mrmr::read_plink(path, options, dataset, names);
  }
  bytes = file_bytes(path) + file_bytes(packed);
  return mrmr::load_dataset(path, packed, dataset);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 4 &&
      (args[0] == "make-csv" || args[0] == "make-measured-csv" || args[0] == "make-bed")) {
    const int64_t n = std::atoll(args[2].c_str());
    const int64_t m = std::atoll(args[3].c_str());
    const auto seed = static_cast<unsigned>(args.size() > 4 ? std::atoi(args[4].c_str()) : 1);
    if (args[0] == "make-measured-csv") return make_measured_csv(args[1], n, m, seed);
    return args[0] == "make-csv" ? make_csv(args[1], n, m, seed) : make_bed(args[1], n, m, seed);
  }
  if ((args.size() == 4 || args.size() == 5) && args[0] == "convert") {
    mrmr::Dataset dataset;
    int64_t bytes = 0;
    mrmr::Status status = read(args[1], args[2], "", dataset, bytes);
    const std::string packed_path = args.size() == 5 ? args[4] : "";
    if (status.ok()) status = mrmr::write_dataset(dataset, args[3], packed_path);
    return status.ok() ? 0 : fail(status.message);
  }
  if (args.size() >= 3 && (args[0] == "read" || args[0] == "rank")) {
    const std::string& kind = args[1];
    const std::string packed = kind == "packed" && args.size() > 3 ? args[3] : "";
    int64_t top = 1;
    for (std::size_t i = 2; i + 1 < args.size(); ++i) {
      if (args[i] == "--top") top = std::atoll(args[i + 1].c_str());
    }
    mrmr::Dataset dataset;
    int64_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    const mrmr::Status status = read(kind, args[2], packed, dataset, bytes);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!status.ok()) return fail(status.message);
    if (args[0] == "read") {
      std::printf("bytes %lld\nseconds %.6f\nbytes_per_second %.0f\n",
                  static_cast<long long>(bytes), seconds, static_cast<double>(bytes) / seconds);
      return 0;
    }
    mrmr::RankOptions options;
    options.count = top;
    mrmr::Ranking ranking;
    const mrmr::Status ranked = mrmr::rank(dataset, options, ranking);
    if (!ranked.ok()) return fail(ranked.message);
    std::printf("samples %lld\nfeatures %lld\nlast_pick %lld %s\n",
                static_cast<long long>(dataset.sample_count()),
                static_cast<long long>(dataset.feature_count()),
                static_cast<long long>(ranking.features.back() + 1),
                mrmr::format_score(ranking.scores.back()).c_str());
    return 0;
  }
  return fail("usage: read_bench make-csv|make-bed|read|rank ... (see the source)");
}
