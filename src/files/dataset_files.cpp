#include "files/dataset_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "estimate/bit_rows.h"
#include "estimate/label_codes.h"
#include "files/feature_source.h"
#include "files/messages.h"
#include "files/stoppable_read.h"
#include "mrmr/limits.h"
#include "threads/parallel_parts.h"

namespace mrmr::detail {

namespace {

// A part of a packed file read by a thread of its own is at least this big.
constexpr int64_t kPackedBlockBytes = int64_t{1} << 20;
// The bytes a reader holds at once: small enough to stay in the core's cache
// between the read and the unpacking, and to cost few fresh pages.
constexpr int64_t kPackedWindowBytes = int64_t{64} << 10;

}  // namespace

std::string number_message(const TextScanner& text, const std::string& text_path,
                           const std::string& item, NumberStatus status, int bits) {
  if (status == NumberStatus::missing && text.read_error != 0) {
    return cannot_read_message(text_path, text.read_error);
  }
  return file_message(text_path, item + " " + number_problem(status, bits));
}

std::string open_dataset_file(const std::string& path, FileDescriptor& fd,
                              const mrmr::StopFlag* stop) {
  fd.reset(open_unless_stopped(path.c_str(), stop));
  if (!fd.is_open()) return cannot_open_message(path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
    fd.reset();
    return file_message(path, "is a directory, not a dataset file");
  }
  return {};
}

std::string read_header(TextScanner& text, const std::string& text_path, int64_t& samples,
                        int64_t& features) {
  const char* const names[2] = {"sample count", "feature count"};
  int64_t* const counts[2] = {&samples, &features};
  for (int i = 0; i < 2; ++i) {
    const NumberStatus status = scan_number(text, INT64_MIN, INT64_MAX, *counts[i]);
    if (status != NumberStatus::ok) {
      return number_message(text, text_path, std::string("the ") + names[i], status, 64);
    }
    if (*counts[i] < 1 || *counts[i] > kMaxCount) {
      return count_outside_message(text_path, names[i], *counts[i]);
    }
  }
  return {};
}

std::string open_text_dataset(const std::string& text_path, TextScanner& text, int64_t& samples,
                              int64_t& features) {
  FileDescriptor fd;
  std::string error = open_dataset_file(text_path, fd, text.stop);
  if (!error.empty()) return error;
  open_scanner(text, std::move(fd));
  return read_header(text, text_path, samples, features);
}

std::string read_labels(Dataset& dataset, TextScanner& text, const std::string& text_path,
                        std::vector<int64_t>& classes) {
  int16_t* labels = dataset.labels.get();
  for (int64_t i = 0; i < dataset.sample_count; ++i) {
    int64_t value = 0;
    const NumberStatus status = scan_number(text, INT16_MIN, INT16_MAX, value);
    if (status != NumberStatus::ok) {
      return number_message(text, text_path, label_position(i, dataset.sample_count), status, 16);
    }
    labels[i] = static_cast<int16_t>(value);
  }
  code_labels(labels, dataset.sample_count, classes);
  const auto distinct = static_cast<int64_t>(classes.size());
  if (distinct > kMaxClasses) return too_many_labels_message(text_path, distinct);
  return {};
}

std::string read_labels_and_features(Dataset& dataset, TextScanner& text,
                                     const std::string& text_path, FeatureSource& source,
                                     std::vector<int64_t>& classes, int64_t first,
                                     int64_t feature_total) {
  std::string error = read_labels(dataset, text, text_path, classes);
  if (!error.empty()) return error;
  return source.fill(dataset.features, first,
                     feature_total > 0 ? feature_total : dataset.feature_count);
}

int64_t packed_byte_count(int64_t features, int64_t samples) {
  // Both counts are at most 2^31 - 1, so the product fits in 64 bits.
  const int64_t bits = features * samples;
  return bits / 8 + (bits % 8 != 0 ? 1 : 0);
}

void unpack_feature_rows(const unsigned char* bytes, int64_t first_bit, FeatureMatrix& matrix,
                         int64_t first_row, int64_t row_total) {
  const int64_t n = matrix.sample_count;
  const int64_t used_words = words_for_bits(n);
  const uint64_t tail_mask = last_word_mask(n);
  for (int64_t r = first_row; r < first_row + row_total; ++r) {
    uint64_t* row = matrix.row(r);
    const int64_t start = r * n - first_bit;
    for (int64_t w = 0; w < used_words; ++w) row[w] = stream_bits_at(bytes, start + w * kBitsPerWord);
    row[used_words - 1] &= tail_mask;
    for (int64_t w = used_words; w < matrix.words_per_row; ++w) row[w] = 0;
  }
}

namespace {

// Where the bytes of a packed feature file come from: reads at given offsets
// (any number of threads at once), or reads from the current file position;
// until stop, when given, is set.
struct PackedSource {
  int fd;
  bool positional;
  const mrmr::StopFlag* stop;
};

// Reads up to `want` bytes from file offset `offset` (or, from a source that
// is not positional, from the current position, which is then that offset);
// returns how many were read before the end or a read error, whose errno
// goes to read_error.
int64_t read_packed_bytes(const PackedSource& source, unsigned char* out, int64_t offset,
                          int64_t want, int& read_error) {
  int64_t got = 0;
  while (got < want) {
    const auto count = static_cast<std::size_t>(want - got);
    const ssize_t n = read_unless_stopped(source.fd, out + got, count,
                                          source.positional ? offset + got : -1, source.stop);
    if (n < 0) read_error = errno;
    if (n <= 0) break;
    got += n;
  }
  return got;
}

// Fills rows [first_row, row_end) from the file, whose first `needed` bytes
// hold the whole matrix; matrix row r holds feature first_feature + r of the
// file. The window always holds whole rows: its first byte holds the first
// bit of the next row to unpack, and it has room for at least two rows.
// Returns -1 once every row is filled, or how many bytes the file turned out
// to have (when it ends before the window, the window's first byte), or could
// be read before a read error, whose errno then goes to read_error.
int64_t fill_packed_rows(const PackedSource& source, FeatureMatrix& matrix, int64_t first_row,
                         int64_t row_end, int64_t needed, int& read_error,
                         int64_t first_feature = 0) {
  const int64_t n = matrix.sample_count;
  // Bit offsets in the file of the matrix rows' features.
  const int64_t row_bit = first_feature * n;
  int64_t window_first_byte = (row_bit + first_row * n) / 8;  // file offset of buffer[0]
  // The bytes of these rows and, where the file goes on, 16 more for the
  // word loads that reach past the last row's bits.
  const int64_t limit = std::min(needed, (row_bit + row_end * n + 7) / 8 + 16);
  const bool reaches_file_end = limit == needed;
  const int64_t row_bytes = n / 8 + 2;
  const int64_t window =
      std::min(limit - window_first_byte, std::max(kPackedWindowBytes, row_bytes * 2));
  // Not zero-filled: only bytes read from the file are used, and the 16
  // behind the end of the data are cleared where a word load may touch them.
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[static_cast<std::size_t>(window + 16)]);
  int64_t filled = 0;  // bytes of the file in the buffer
  int64_t next_row = first_row;
  while (next_row < row_end) {
    const int64_t want = std::min(window - filled, limit - (window_first_byte + filled));
    const int64_t got = read_packed_bytes(source, buffer.get() + filled,
                                          window_first_byte + filled, want, read_error);
    filled += got;
    if (got < want) return window_first_byte + filled;
    const bool at_end = reaches_file_end && window_first_byte + filled == needed;
    // Rows whose bits, plus the 8 bytes a word load may touch, are in the buffer.
    int64_t rows = 0;
    while (next_row + rows < row_end) {
      const int64_t end_bit = row_bit + (next_row + rows + 1) * n;
      const int64_t end_byte = (end_bit + 7) / 8 - window_first_byte;
      if (!at_end && end_byte + 9 > filled) break;
      ++rows;
    }
    if (at_end) std::memset(buffer.get() + filled, 0, 16);
    unpack_feature_rows(buffer.get(), window_first_byte * 8 - row_bit, matrix, next_row, rows);
    next_row += rows;
    // Keep the bytes from the one that holds the next row's first bit on.
    const int64_t keep_from = (row_bit + next_row * n) / 8 - window_first_byte;
    std::memmove(buffer.get(), buffer.get() + keep_from,
                 static_cast<std::size_t>(filled - keep_from));
    filled -= keep_from;
    window_first_byte += keep_from;
  }
  return -1;
}

// Fills the matrix in `parts` row ranges of about equal size at once, one
// thread each; false if any range came up short.
bool fill_packed_rows_in_parts(const PackedSource& source, FeatureMatrix& matrix, int64_t needed,
                               int32_t parts, int64_t first_feature) {
  const int64_t m = matrix.feature_count;
  std::vector<char> complete(static_cast<std::size_t>(parts), 0);
  run_parts(parts, [&](int64_t part) {
    const int64_t first = m * part / parts;
    const int64_t end = m * (part + 1) / parts;
    int read_error = 0;  // a part that fails is read again, and reported, in one pass
    complete[static_cast<std::size_t>(part)] =
        fill_packed_rows(source, matrix, first, end, needed, read_error, first_feature) < 0
            ? 1
            : 0;
  });
  return std::all_of(complete.begin(), complete.end(), [](char c) { return c != 0; });
}

}  // namespace

std::string PackedFeatures::fill(FeatureMatrix& matrix, int64_t first, int64_t feature_total) {
  FileDescriptor fd;
  std::string error = open_dataset_file(packed_path_, fd, stop_);
  if (!error.empty()) return error;
  const int64_t n = matrix.sample_count;
  const int64_t needed = packed_byte_count(feature_total, n);
  const int64_t rows = matrix.feature_count;
  // A regular file that holds every byte can be read in parts at once; one
  // that is short, or shrinks meanwhile, is read again from the block's start
  // to its end, which tells how many bytes it has. A pipe is read as it comes.
  struct stat info {};
  const bool regular_file = ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
  // Parts of at least one block each: a thread costs more than reading less.
  const auto parts = static_cast<int32_t>(std::min<int64_t>(
      {reading_threads_, rows, packed_byte_count(rows, n) / kPackedBlockBytes}));
  if (rows == 0 || (regular_file && info.st_size >= needed && parts > 1 &&
                    fill_packed_rows_in_parts({fd.get(), true, stop_}, matrix, needed, parts,
                                              first))) {
    return {};
  }
  int read_error = 0;
  const int64_t found = fill_packed_rows({fd.get(), regular_file || first > 0, stop_}, matrix, 0,
                                         rows,
                                         needed, read_error, first);
  fd.reset();
  if (found < 0) return {};
  if (read_error != 0) return cannot_read_message(packed_path_, read_error);
  // Where the file ends before this block, a block before it says so with
  // the file's true length.
  return packed_too_short_message(packed_path_, feature_total, n, needed, found);
}

}  // namespace mrmr::detail
