/*
 * Reads the labels and features through a text or packed source, then rewrites the label codes in
 * place as the class values they index.
 */
#include "support/read_back.h"

#include <vector>

#include "files/feature_source.h"

namespace support {

using namespace mrmr::detail;

std::string read_back(Dataset& dataset, TextScanner& text, const std::string& text_path,
                      const std::string& packed_path, int32_t reading_threads) {
  std::vector<int64_t> classes;
  std::string error;
  if (packed_path.empty()) {
    TextFeatures source(text, text_path);
    error = read_labels_and_features(dataset, text, text_path, source, classes);
  } else {
    PackedFeatures source(packed_path, reading_threads);
    error = read_labels_and_features(dataset, text, text_path, source, classes);
  }
  if (!classes.empty()) {
    int16_t* labels = dataset.labels.get();
    for (int64_t s = 0; s < dataset.sample_count; ++s) {
      // The code in labels[s] is the index into classes: with classes {3, 7}, code 1 becomes 7. A
      // second pass would index by values.
      labels[s] = static_cast<int16_t>(classes[static_cast<std::size_t>(labels[s])]);
    }
  }
  return error;
}

}  // namespace support
