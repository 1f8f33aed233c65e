// A whole run on a tiny dataset made from any bytes, loaded by the readers in
// either form and ranked: every feature exactly once, every score finite,
// the same lines with one worker, with several, and from the plain ranking;
// and the first K lines again from the lazy steps.
//
// Bytes: N = 1 + byte 0 mod 64; M = 1 + byte 1 mod 64; byte 2: classes
// (1 + low 4 bits), MIQ (bit 4), the two-file form (bit 5), and the number
// of workers of the second run (bits 6 and 7); then N bytes of labels; then
// per feature a kind byte (low 2 bits: its own bits follow, a copy or the
// complement of an earlier feature, or a constant); then a byte b that makes
// K = M - (b mod M) for the lazy rankings; then a byte c: c mod 10 = 0 keeps
// MID or MIQ, 1 to 9 ranks by the family criterion of that number instead
// (mim .. icap, against its plain reference). Missing bytes read as 0.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "estimate/dataset.h"
#include "files/dataset_files.h"
#include "front/program_output.h"
#include "fuzz_support.h"
#include "reference/family_reference.h"
#include "reference/reference_ranking.h"
#include "select/criteria.h"
#include "select/selection_driver.h"
#include "files/feature_source.h"

using mrmr::Criterion;
using namespace mrmr::detail;

namespace {

class ByteStream {
 public:
  ByteStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct TinyDataset {
  int64_t n = 0;
  int64_t m = 0;
  std::vector<int16_t> labels;
  std::vector<int16_t> values;  // feature-major
};

TinyDataset make_dataset(ByteStream& bytes, int64_t n, int64_t m, int classes) {
  TinyDataset d{n, m, {}, std::vector<int16_t>(static_cast<std::size_t>(n * m))};
  for (int64_t s = 0; s < n; ++s) {
    d.labels.push_back(static_cast<int16_t>((bytes.next() % classes) * 997 - 5000));
  }
  for (int64_t f = 0; f < m; ++f) {
    int16_t* row = d.values.data() + f * n;
    const uint8_t kind = bytes.next();
    const int64_t other = f > 0 ? (kind >> 2) % f : 0;
    const int16_t* other_row = d.values.data() + other * n;
    uint8_t bits = 0;
    for (int64_t s = 0; s < n; ++s) {
      switch (f > 0 ? kind & 3 : 0) {
        case 0:
          if (s % 8 == 0) bits = bytes.next();
          row[s] = static_cast<int16_t>((bits >> (7 - s % 8)) & 1);
          break;
        case 1:
          row[s] = other_row[s];
          break;
        case 2:
          row[s] = static_cast<int16_t>(1 - other_row[s]);
          break;
        default:
          row[s] = static_cast<int16_t>((kind >> 2) & 1);
          break;
      }
    }
  }
  return d;
}

std::string labels_text(const TinyDataset& d) {
  std::string text = std::to_string(d.n) + " " + std::to_string(d.m) + "\n";
  for (int16_t label : d.labels) text += std::to_string(label) + " ";
  return text + "\n";
}

std::string packed_bytes(const TinyDataset& d) {
  std::string bytes(static_cast<std::size_t>((d.n * d.m + 7) / 8), '\0');
  for (std::size_t k = 0; k < d.values.size(); ++k) {
    if (d.values[k] != 0) bytes[k / 8] = static_cast<char>(bytes[k / 8] | (0x80 >> (k % 8)));
  }
  return bytes;
}

// Loads the dataset the way the programs do, from files in either form.
void load(const TinyDataset& d, bool two_files, Dataset& dataset) {
  std::string text = labels_text(d);
  if (!two_files) {
    for (std::size_t k = 0; k < d.values.size(); ++k) {
      text += d.values[k] != 0 ? '1' : '0';
      text += (k + 1) % static_cast<std::size_t>(d.n) == 0 ? '\n' : ' ';
    }
  }
  const MemoryFile text_file(text);
  TextScanner scanner;
  open_text_scanner(text_file, scanner);
  int64_t samples = 0;
  int64_t features = 0;
  std::string error = read_header(scanner, "d.txt", samples, features);
  FUZZ_CHECK(error.empty(), error);
  FUZZ_CHECK(allocate_dataset(dataset, samples, features), "allocation of a tiny dataset");
  // The labels stay class codes, as the engine takes them.
  std::vector<int64_t> classes;
  if (two_files) {
    const MemoryFile packed(packed_bytes(d));
    PackedFeatures source(packed.path(), 1);
    error = read_labels_and_features(dataset, scanner, "d.txt", source, classes);
  } else {
    TextFeatures source(scanner, "d.txt");
    error = read_labels_and_features(dataset, scanner, "d.txt", source, classes);
  }
  close_scanner(scanner);
  FUZZ_CHECK(error.empty(), error);
}

std::string engine_lines(const Dataset& dataset, Criterion criterion, int32_t workers,
                         int64_t count = 0, Strategy strategy = Strategy::full) {
  std::ostringstream out;
  SelectionRequest request;
  request.criterion = criterion;
  request.count = count > 0 ? count : dataset.feature_count;
  request.workers = workers;
  request.strategy = strategy;
  const bool ranked = rank_features(dataset, request, [&out](int64_t feature, float score) {
    write_ranking_line(out, feature, score);
    return true;
  }) == RankEnd::complete;
  FUZZ_CHECK(ranked, "working memory of a tiny ranking");
  return out.str();
}

// Every feature 1..m on exactly one line, each with a finite score.
void check_ranking_lines(const std::string& lines, int64_t m) {
  std::vector<int> seen(static_cast<std::size_t>(m) + 1, 0);
  std::istringstream in(lines);
  std::string line;
  int64_t count = 0;
  while (std::getline(in, line)) {
    ++count;
    char* end = nullptr;
    const long feature = std::strtol(line.c_str(), &end, 10);
    FUZZ_CHECK(feature >= 1 && feature <= m && *end == ' ', line);
    FUZZ_CHECK(++seen[static_cast<std::size_t>(feature)] == 1, "feature twice: " + line);
    const char* score_text = end + 1;
    const float score = std::strtof(score_text, &end);
    FUZZ_CHECK(end != score_text && *end == '\0' && std::isfinite(score), line);
  }
  FUZZ_CHECK(count == m, lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteStream bytes(data, size);
  const int64_t n = 1 + bytes.next() % 64;
  const int64_t m = 1 + bytes.next() % 64;
  const uint8_t options = bytes.next();
  const int classes = 1 + (options & 0x0F);
  Criterion criterion = (options & 0x10) != 0 ? Criterion::miq : Criterion::mid;
  const bool two_files = (options & 0x20) != 0;
  const int32_t several = 2 + 2 * (options >> 6);
  const TinyDataset tiny = make_dataset(bytes, n, m, classes);
  const int64_t lazy_count = m - bytes.next() % m;
  const int family = bytes.next() % 10;
  if (family > 0) criterion = static_cast<Criterion>(static_cast<int>(Criterion::miq) + family);

  Dataset dataset;
  load(tiny, two_files, dataset);
  const std::string one = engine_lines(dataset, criterion, 1);
  check_ranking_lines(one, m);
  FUZZ_CHECK(engine_lines(dataset, criterion, several) == one,
             std::to_string(several) + " workers differ from one:\n" + one);

  std::ostringstream plain;
  const auto all = static_cast<int32_t>(m);
  for (const reference::Pick& pick :
       family > 0 ? reference::rank_family(tiny.values, tiny.labels, n, m, criterion, all, 1.0f)
                  : reference::rank(tiny.values, tiny.labels, n, m, criterion, all, false)) {
    write_ranking_line(plain, pick.feature, pick.score);
  }
  FUZZ_CHECK(plain.str() == one, "the plain ranking differs:\n" + plain.str() + "engine:\n" + one);

  // The first lazy_count lines of the full ranking.
  std::size_t end = 0;
  for (int64_t line = 0; line < lazy_count; ++line) end = one.find('\n', end) + 1;
  const std::string first = one.substr(0, end);
  for (Strategy strategy : {Strategy::lazy, Strategy::lazy_only}) {
    FUZZ_CHECK(engine_lines(dataset, criterion, several, lazy_count, strategy) == first,
               "the lazy steps differ from the first " + std::to_string(lazy_count) +
                   " lines:\n" + first);
  }
  return 0;
}
