// The two dataset file forms and their readers.
//
// Text dataset file: whitespace-separated decimal integers: N, M, N labels
// and, in the one-file form, M x N feature values, feature-major.
// Packed feature file: ceil(M x N / 8) bytes, the M x N values as bits in the
// same order, most significant bit first, no header, no padding.
#pragma once

#include <cstdint>
#include <string>

#include "estimate/dataset.h"
#include "files/text_scanner.h"

namespace mrmr::detail {

// Opens a dataset file for reading into fd; an empty result means it is open,
// otherwise the result is the message that says why not.
std::string open_dataset_file(const std::string& path, int& fd);

// The message for a number of the text file that could not be had: `item`
// names it ("the sample count", "label 3 of 4"). A number missing because
// the file could not be read any further is reported as that.
std::string number_message(const TextScanner& text, const std::string& text_path,
                           const std::string& item, NumberStatus status, int bits);

// The header's two counts, each checked to lie in 1 to 2147483647.
std::string read_header(TextScanner& text, const std::string& text_path, int64_t& samples,
                        int64_t& features);

// The N labels, then the check of their number of distinct values.
std::string read_labels(Dataset& dataset, TextScanner& text, const std::string& text_path);

// The labels, then the M x N values of the one-file form.
std::string read_text_features(Dataset& dataset, TextScanner& text,
                               const std::string& text_path);

// The labels, then the bits of the packed feature file. A regular file is
// read by up to reading_threads threads at once, each filling its own rows.
std::string read_packed_features(Dataset& dataset, TextScanner& text,
                                 const std::string& text_path, const std::string& packed_path,
                                 int32_t reading_threads = 1);

// Bytes of a packed feature file for the given counts: ceil(M x N / 8).
int64_t packed_byte_count(int64_t features, int64_t samples);

// Fills the matrix rows from `bytes`, the whole content of a packed feature
// file (at least packed_byte_count bytes, and 8 readable bytes beyond them).
void unpack_feature_rows(const unsigned char* bytes, int64_t first_bit, FeatureMatrix& matrix,
                         int64_t first_row, int64_t row_total);

}  // namespace mrmr::detail
