// The text dataset reader on any bytes: the first byte picks the form (bit 0
// set: the two-file form, whose packed file is then all zero bits) and the
// scanner's block (the other bits; 0 is the block of the programs, any other
// value a block of a few hundred bytes, so that small inputs meet the end of
// a block anywhere); the rest is the text file. The readers must agree with
// plain formatted extraction: the same message for the first bad number, or
// the same labels and values.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "estimate/dataset.h"
#include "files/dataset_files.h"
#include "files/text_scanner.h"
#include "fuzz_support.h"
#include "reference/matrix_values.h"
#include "reference/plain_text_read.h"
#include "support/read_back.h"

using namespace mrmr::detail;

namespace {

// Datasets larger than this are only read up to their header.
constexpr int64_t kMostValues = int64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool two_files = (data[0] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const MemoryFile text_file(text);
  const std::string& name = text_file.path();
  const reference::PlainRead plain =
      reference::plain_read_file(text, !two_files, name, kMostValues);

  TextScanner scanner;
  open_text_scanner(text_file, scanner);
  if (const int block = data[0] >> 1; block != 0) {
    scanner.capacity = 2 * kScannerLookahead + (block - 1) * 9;  // within the buffer
  }
  int64_t samples = 0;
  int64_t features = 0;
  std::string error = read_header(scanner, name, samples, features);
  if (!error.empty() || samples * features > kMostValues) {
    close_scanner(scanner);
    FUZZ_CHECK(error == plain.error, error + "\nexpected: " + plain.error);
    return 0;
  }
  FUZZ_CHECK(samples == plain.sample_count && features == plain.feature_count, text);

  Dataset dataset;
  FUZZ_CHECK(allocate_dataset(dataset, samples, features), "allocation of a small dataset");
  if (two_files) {
    const auto bytes = static_cast<std::size_t>(packed_byte_count(features, samples));
    const MemoryFile packed(std::string(bytes, '\0'));
    error = support::read_back(dataset, scanner, name, packed.path());
  } else {
    error = support::read_back(dataset, scanner, name);
  }
  close_scanner(scanner);
  FUZZ_CHECK(error == plain.error, error + "\nexpected: " + plain.error);
  if (!error.empty()) return 0;

  const int16_t* labels = dataset.labels.get();
  FUZZ_CHECK(std::vector<int16_t>(labels, labels + samples) == plain.labels, "labels differ");
  const std::vector<int16_t> values = reference::matrix_values(dataset.features);
  if (two_files) {
    FUZZ_CHECK(std::count(values.begin(), values.end(), 0) == std::ssize(values),
               "packed zeros read as ones");
  } else {
    FUZZ_CHECK(values == plain.values, "feature values differ");
  }
  FUZZ_CHECK(reference::rows_with_padding_set(dataset.features) == 0, "padding bits set");
  return 0;
}
