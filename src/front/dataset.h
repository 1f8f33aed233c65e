// The loaded dataset and the readers of its two file forms.
#pragma once

#include <cstdint>
#include <fstream>
#include <istream>
#include <string>

// Rows behind the feature rows that take the unused bits of the last packed byte.
inline constexpr int64_t kSpareRows = 8;

// The dataset dimensions, written once from the header.
extern int64_t sample_count;
extern int64_t feature_count;

// Each reader fills labels (N values) and features ((M + kSpareRows) x N
// values, feature-major) and returns an empty string, or the one-line message
// that says what is wrong where. On failure the arrays hold nothing usable.

// Text stream positioned after the header: N labels, then M x N feature values.
std::string read_text_features(int16_t* labels, int16_t* features, int64_t feature_total,
                               std::istream& text_stream, const std::string& text_path);

// N labels from the text stream, then ceil(M x N / 8) bytes from the packed
// feature file, one value per bit, most significant bit first.
std::string read_packed_features(int16_t* labels, int16_t* features, int64_t feature_total,
                                 std::istream& text_stream, const std::string& text_path,
                                 const std::string& packed_path);

// Opens a dataset file for reading; an empty result means it is open.
std::string open_dataset_file(std::ifstream& stream, const std::string& path,
                              std::ios::openmode mode);

// The labels alone, then the check of their number of distinct values.
std::string read_labels(int16_t* labels, std::istream& text_stream,
                        const std::string& text_path);

// Bytes of a packed feature file for the given counts: ceil(M x N / 8).
int64_t packed_byte_count(int64_t feature_total, int64_t sample_total);
