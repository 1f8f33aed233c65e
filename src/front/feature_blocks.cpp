#include "front/feature_blocks.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "estimate/bit_rows.h"
#include "front/dataset_files.h"
#include "front/messages.h"

namespace {

// Bytes of the packed file read at a time (or one row's, if more).
constexpr int64_t kWindowBytes = int64_t{1} << 20;

// The message for a value of the one-file form that stopped the reading;
// `index` counts the values from the first feature's first.
std::string bad_value_message(const std::string& text_path, const BinaryScanResult& result,
                              int64_t index, int64_t samples, int64_t feature_total) {
  const int64_t feature = index / samples;
  const int64_t sample = index % samples;
  if (result.not_binary) {
    return bad_feature_value_message(text_path, feature, feature_total, sample, samples,
                                     result.value);
  }
  return file_message(text_path, value_position(feature, feature_total, sample, samples) + " " +
                                     number_problem(result.status, 16));
}

bool stopped(const BinaryScanResult& result) {
  return result.status != NumberStatus::ok || result.not_binary;
}

// Reads up to `want` bytes at `offset`; returns how many were there.
int64_t read_at(int fd, unsigned char* out, int64_t want, int64_t offset) {
  int64_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd, out + got, static_cast<std::size_t>(want - got), offset + got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  return got;
}

}  // namespace

std::string read_text_feature_block(Dataset& dataset, TextScanner& text,
                                    const std::string& text_path, int64_t first,
                                    int64_t feature_total) {
  FeatureMatrix& matrix = dataset.features;
  const int64_t n = matrix.sample_count;
  if (matrix.feature_count == 0) return {};
  if (first > 0) {
    // A row stride of 0 puts every skipped row in the same place.
    std::unique_ptr<uint64_t[]> scratch(new uint64_t[static_cast<std::size_t>(words_for_bits(n))]);
    const BinaryScanResult skipped = scan_binary_rows(text, {scratch.get(), n, 0, first});
    if (stopped(skipped)) return bad_value_message(text_path, skipped, skipped.index, n, feature_total);
  }
  const BinaryScanResult result = scan_binary_rows(
      text, {matrix.words.get(), n, matrix.words_per_row, matrix.feature_count});
  if (!stopped(result)) return {};
  return bad_value_message(text_path, result, first * n + result.index, n, feature_total);
}

std::string read_packed_feature_block(Dataset& dataset, int packed_fd,
                                      const std::string& packed_path, int64_t first,
                                      int64_t feature_total) {
  FeatureMatrix& matrix = dataset.features;
  const int64_t n = matrix.sample_count;
  const int64_t rows = matrix.feature_count;
  if (rows == 0) return {};
  const int64_t rows_per_window = std::clamp<int64_t>(kWindowBytes * 8 / n, 1, rows);
  // A window's bits start anywhere in its first byte; 16 bytes behind its end
  // take the word loads that reach past the last bit.
  const int64_t window = (rows_per_window * n + 7) / 8 + 1;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[static_cast<std::size_t>(window + 16)]);
  for (int64_t row = 0; row < rows; row += rows_per_window) {
    const int64_t count = std::min(rows_per_window, rows - row);
    const int64_t first_byte = (first + row) * n / 8;
    const int64_t end_byte = ((first + row + count) * n + 7) / 8;
    const int64_t got = read_at(packed_fd, buffer.get(), end_byte - first_byte, first_byte);
    if (got < end_byte - first_byte) {
      // The file ends at first_byte + got when an earlier window was whole;
      // where it ends before this block, a block before this one says so.
      return packed_too_short_message(packed_path, feature_total, n,
                                      packed_byte_count(feature_total, n), first_byte + got);
    }
    std::memset(buffer.get() + got, 0, 16);
    // Matrix row r is feature first + r: its bits start (first + r) x n -
    // 8 x first_byte bits into the buffer.
    unpack_feature_rows(buffer.get(), first_byte * 8 - first * n, matrix, row, count);
  }
  return {};
}
