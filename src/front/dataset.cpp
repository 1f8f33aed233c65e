/*
 * Loads labels and 0/1 feature values into arrays the caller has allocated, either all from one
 * text stream or with the features as packed bits in a second file. Both readers call read_labels
 * first, which leaves the text stream at the first feature value. sample_count must be set before
 * any of them runs, since it sizes the label loop and the feature rows. An empty string means
 * success.
 */
#include "front/dataset.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include "estimate/recode_labels.h"
#include "front/messages.h"
#include "front/text_numbers.h"

int64_t sample_count = 0;
int64_t feature_count = 0;

inline constexpr int32_t kMaxDistinctLabels = 1600;

std::string open_dataset_file(std::ifstream& stream, const std::string& path,
                              std::ios::openmode mode) {
  std::error_code ignored;
  // Opening a directory can succeed on Linux and fail only at the first read, so it is caught
  // here. With the error code a missing path yields false instead of throwing, and the open below
  // reports it.
  if (std::filesystem::is_directory(path, ignored)) {
    return file_message(path, "is a directory, not a dataset file");
  }
  // Cleared so that the message cannot carry an error left by an earlier call.
  errno = 0;
  stream.open(path, mode);
  if (!stream.is_open()) return cannot_open_message(path, errno);
  return {};
}

std::string read_labels(int16_t* labels, std::istream& text_stream,
                        const std::string& text_path) {
  for (int64_t i = 0; i < sample_count; ++i) {
    const NumberStatus status = extract_int16(text_stream, labels[i]);
    if (status != NumberStatus::ok) {
      return file_message(text_path,
                          label_position(i, sample_count) + " " + number_problem(status, 16));
    }
  }
  const int32_t distinct = count_distinct_labels(labels, sample_count);
  if (distinct > kMaxDistinctLabels) return too_many_labels_message(text_path, distinct);
  return {};
}

std::string read_text_features(int16_t* labels, int16_t* features, int64_t feature_total,
                               std::istream& text_stream, const std::string& text_path) {
  std::string error = read_labels(labels, text_stream, text_path);
  if (!error.empty()) return error;
  const int64_t n = sample_count;
  for (int64_t f = 0; f < feature_total; ++f) {
    for (int64_t s = 0; s < n; ++s) {
      // Feature-major: with n = 5, sample 3 of feature 2 lands at index 13.
      int16_t& value = features[f * n + s];
      const NumberStatus status = extract_int16(text_stream, value);
      if (status != NumberStatus::ok) {
        return file_message(text_path, value_position(f, feature_total, s, n) + " " +
                                           number_problem(status, 16));
      }
      if (value != 0 && value != 1) {
        return bad_feature_value_message(text_path, f, feature_total, s, n, value);
      }
    }
  }
  return {};
}

int64_t packed_byte_count(int64_t feature_total, int64_t sample_total) {
  // Both counts are at most 2^31 - 1, so the product fits in 64 bits.
  const int64_t bits = feature_total * sample_total;
  // 15 bits give 1 + 1 = 2 bytes, 16 bits give 2.
  return bits / 8 + (bits % 8 != 0 ? 1 : 0);
}

std::string read_packed_features(int16_t* labels, int16_t* features, int64_t feature_total,
                                 std::istream& text_stream, const std::string& text_path,
                                 const std::string& packed_path) {
  std::string error = read_labels(labels, text_stream, text_path);
  if (!error.empty()) return error;
  std::ifstream packed_stream;
  error = open_dataset_file(packed_stream, packed_path, std::ios::in | std::ios::binary);
  if (!error.empty()) return error;
  const int64_t needed = packed_byte_count(feature_total, sample_count);
  std::vector<char> block(1 << 16);
  int64_t done = 0;
  while (done < needed) {
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(block.size()), needed - done);
    packed_stream.read(block.data(), want);
    const std::streamsize got = packed_stream.gcount();
    for (std::streamsize j = 0; j < got; ++j) {
      const auto byte = static_cast<unsigned char>(block[static_cast<std::size_t>(j)]);
      // Each byte writes eight values, so the last may run up to seven past M x N, into the spare
      // rows. With 3 features of 5 samples, 2 bytes write 16 values, the last at index 15.
      int16_t* out = features + (done + j) * 8;
      for (int bit = 0; bit < 8; ++bit) {
        out[bit] = static_cast<int16_t>((byte >> (7 - bit)) & 1);
      }
    }
    done += got;
    // A short read ends the loop, and done already includes the partial block for the message.
    if (got < want) {
      return packed_too_short_message(packed_path, feature_total, sample_count, needed, done);
    }
  }
  return {};
}
