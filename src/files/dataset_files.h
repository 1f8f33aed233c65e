// The two dataset file forms and the stages of their reading before the
// features (see files/feature_source.h for the features).
//
// Text dataset file: whitespace-separated decimal integers: N, M, N labels
// and, in the one-file form, M x N feature values, feature-major.
// Packed feature file: ceil(M x N / 8) bytes, the M x N values as bits in the
// same order, most significant bit first, no header, no padding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/file_descriptor.h"
#include "estimate/dataset.h"
#include "files/text_scanner.h"

namespace mrmr::detail {

// Opens a dataset file for reading into fd; an empty result means it is open,
// otherwise the result is the message that says why not (and fd holds none).
std::string open_dataset_file(const std::string& path, FileDescriptor& fd);

// The message for a number of the text file that could not be had: `item`
// names it ("the sample count", "label 3 of 4"). A number missing because
// the file could not be read any further is reported as that.
std::string number_message(const TextScanner& text, const std::string& text_path,
                           const std::string& item, NumberStatus status, int bits);

// The header's two counts, each checked to lie in 1 to 2147483647.
std::string read_header(TextScanner& text, const std::string& text_path, int64_t& samples,
                        int64_t& features);

// The first stage of every read: opens the text file into `text` (closed by
// close_scanner, also after a failure) and reads the header.
std::string open_text_dataset(const std::string& text_path, TextScanner& text, int64_t& samples,
                              int64_t& features);

// The N labels, each a 16-bit integer, then the check of their number of
// distinct values. The labels are left as class codes, classes holding the
// value of each code (label_codes.h). Throws std::bad_alloc when the coding
// table cannot be had.
std::string read_labels(Dataset& dataset, TextScanner& text, const std::string& text_path,
                        std::vector<int64_t>& classes);

// Bytes of a packed feature file for the given counts: ceil(M x N / 8).
int64_t packed_byte_count(int64_t features, int64_t samples);

// Fills the matrix rows from `bytes`, the whole content of a packed feature
// file (at least packed_byte_count bytes, and 8 readable bytes beyond them).
void unpack_feature_rows(const unsigned char* bytes, int64_t first_bit, FeatureMatrix& matrix,
                         int64_t first_row, int64_t row_total);

}  // namespace mrmr::detail
