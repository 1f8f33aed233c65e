// The packed feature reader on any bytes: the first three bytes give the
// counts (N = 1 + the first two, big-endian, mod 4096; M = 1 + the third mod
// 64), the rest is the packed file.
// Every value must be its bit of the file, most significant first, every
// padding bit 0; a file shorter than ceil(M x N / 8) bytes must be reported
// with its length, and one as long or longer must be read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "estimate/dataset.h"
#include "files/dataset_files.h"
#include "fuzz_support.h"
#include "reference/matrix_values.h"
#include "support/read_back.h"

using namespace mrmr::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int64_t n = 1 + ((int64_t{data[0]} << 8) | data[1]) % 4096;
  const int64_t m = 1 + data[2] % 64;
  const std::string bytes(reinterpret_cast<const char*>(data) + 3, size - 3);

  std::string text = std::to_string(n) + " " + std::to_string(m) + "\n";
  for (int64_t s = 0; s < n; ++s) text += s % 3 == 0 ? "-7 " : "12 ";
  const MemoryFile text_file(text);
  const MemoryFile packed(bytes);

  TextScanner scanner;
  open_text_scanner(text_file, scanner);
  int64_t samples = 0;
  int64_t features = 0;
  const std::string header_error = read_header(scanner, "d.txt", samples, features);
  FUZZ_CHECK(header_error.empty() && samples == n && features == m, header_error);
  Dataset dataset;
  FUZZ_CHECK(allocate_dataset(dataset, n, m), "allocation of a small dataset");
  const std::string error = support::read_back(dataset, scanner, "d.txt", packed.path());
  close_scanner(scanner);

  const int64_t needed = packed_byte_count(m, n);
  FUZZ_CHECK(needed == (n * m + 7) / 8, "byte count");
  const auto have = static_cast<int64_t>(bytes.size());
  if (have < needed) {
    const std::string expected = packed.path() + ": too short: " + std::to_string(m) +
                                 " features of " + std::to_string(n) + " samples need " +
                                 std::to_string(needed) + " bytes, the file has " +
                                 std::to_string(have);
    FUZZ_CHECK(error == expected, error + "\nexpected: " + expected);
    return 0;
  }
  FUZZ_CHECK(error.empty(), error);
  for (int64_t s = 0; s < n; ++s) {
    FUZZ_CHECK(dataset.labels[static_cast<std::size_t>(s)] == (s % 3 == 0 ? -7 : 12), "label");
  }
  std::vector<int16_t> expected(static_cast<std::size_t>(n * m));
  for (int64_t k = 0; k < n * m; ++k) {
    const auto byte = static_cast<unsigned char>(bytes[static_cast<std::size_t>(k / 8)]);
    expected[static_cast<std::size_t>(k)] = static_cast<int16_t>((byte >> (7 - k % 8)) & 1);
  }
  FUZZ_CHECK(reference::matrix_values(dataset.features) == expected, "values differ from the bits");
  FUZZ_CHECK(reference::rows_with_padding_set(dataset.features) == 0, "padding bits set");
  return 0;
}
