#include "files/feature_source.h"

#include <memory>

#include "estimate/bit_rows.h"
#include "files/dataset_files.h"
#include "files/messages.h"

namespace mrmr::detail {

namespace {

// The message for a value of the one-file form that stopped the reading;
// `index` counts the values from the first feature's first.
std::string bad_value_message(const TextScanner& text, const std::string& text_path,
                              const BinaryScanResult& result, int64_t index, int64_t samples,
                              int64_t feature_total) {
  const int64_t feature = index / samples;
  const int64_t sample = index % samples;
  if (result.not_binary) {
    return bad_feature_value_message(text_path, feature, feature_total, sample, samples,
                                     result.value);
  }
  return number_message(text, text_path, value_position(feature, feature_total, sample, samples),
                        result.status, 16);
}

bool stopped(const BinaryScanResult& result) {
  return result.status != NumberStatus::ok || result.not_binary;
}

}  // namespace

std::string TextFeatures::fill(FeatureMatrix& matrix, int64_t first, int64_t feature_total) {
  TextScanner& text = text_;
  const std::string& text_path = text_path_;
  const int64_t n = matrix.sample_count;
  if (matrix.feature_count == 0) return {};
  if (first > 0) {
    // A row stride of 0 puts every skipped row in the same place.
    std::unique_ptr<uint64_t[]> scratch(new uint64_t[static_cast<std::size_t>(words_for_bits(n))]);
    const BinaryScanResult skipped = scan_binary_rows(text, {scratch.get(), n, 0, first});
    if (stopped(skipped)) {
      return bad_value_message(text, text_path, skipped, skipped.index, n, feature_total);
    }
  }
  const BinaryScanResult result = scan_binary_rows(
      text, {matrix.words.get(), n, matrix.words_per_row, matrix.feature_count});
  if (!stopped(result)) return {};
  return bad_value_message(text, text_path, result, first * n + result.index, n, feature_total);
}

}  // namespace mrmr::detail
