// Writes a dataset in the two file forms that the readers read.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "estimate/dataset.h"
#include "files/result_file.h"

namespace mrmr::detail {

// The labels as written: label s is classes[codes[s]].
struct LabelValues {
  std::span<const int64_t> classes;
  const int16_t* codes;
};

// The text dataset file, into out (opened, not committed): N, M, the labels
// and, when with_features, the M x N values feature by feature, one feature
// per line. An empty result means it is written, otherwise it is the
// message that says why not.
std::string write_text_dataset(ResultFile& out, const LabelValues& labels,
                               const FeatureMatrix& features, bool with_features);

// The packed feature file, into out: the M x N values as bits, feature by
// feature, most significant bit first, no padding between features.
std::string write_packed_features(ResultFile& out, const FeatureMatrix& features);

// The buffer size of the files these write.
inline constexpr std::size_t kDatasetWriteBlock = std::size_t{1} << 20;

}  // namespace mrmr::detail
