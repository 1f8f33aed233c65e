// Decimal integers from a text file, read from large blocks.
//
// A number is read as formatted stream extraction reads it: whitespace
// (space, \t, \n, \v, \f, \r) is skipped, an optional sign and decimal digits
// follow, and reading stops at the first other character, where the next
// number then starts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/file_descriptor.h"
#include "files/messages.h"
#include "mrmr/read_options.h"

namespace mrmr::detail {

// Bytes read from the file at a time.
inline constexpr int64_t kScannerBlockBytes = int64_t{4} << 20;
// How far the fast path looks ahead without checking for the end of the
// data. A scanner works with any capacity of at least twice this.
inline constexpr int64_t kScannerLookahead = 64;

struct TextScanner {
  FileDescriptor fd;
  std::unique_ptr<char[]> buffer;
  int64_t capacity = 0;  // bytes of buffer in use at most, a sentinel behind them
  int64_t begin = 0;     // next unread byte
  int64_t end = 0;       // one past the last byte read
  bool at_end = false;   // nothing more to read from the file
  int read_error = 0;    // the errno of a failed read, which also sets at_end
  const mrmr::StopFlag* stop = nullptr;  // when set, reading fails with kStoppedError
};

// Takes over an open file descriptor; closes it on close_scanner (or when
// the scanner goes).
void open_scanner(TextScanner& scanner, FileDescriptor fd);
void close_scanner(TextScanner& scanner);

// Reads the next number. Values outside [lowest, highest] are out_of_range.
NumberStatus scan_number(TextScanner& scanner, int64_t lowest, int64_t highest,
                         int64_t& value);

// Where a run of binary values goes: `count` values fill rows of
// `row_length` bits, each row padded with 0 bits to `words_per_row` words,
// starting at `rows`.
struct BinaryRowsTarget {
  uint64_t* rows;
  int64_t row_length;
  int64_t words_per_row;
  int64_t row_count;
};

// Why a run of binary values stopped early: the index of the first value
// that is missing, no integer, out of range or neither 0 nor 1.
struct BinaryScanResult {
  NumberStatus status = NumberStatus::ok;
  int64_t index = 0;      // which value (0-based) failed
  int64_t value = 0;      // the value read, when it is neither 0 nor 1
  bool not_binary = false;
};

// Reads row_count x row_length values that must each be 0 or 1.
BinaryScanResult scan_binary_rows(TextScanner& scanner, const BinaryRowsTarget& target);

}  // namespace mrmr::detail
