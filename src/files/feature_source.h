// The block stage of reading a dataset: what fills the bit rows of a block of
// features from one form of input.
//
// Every read goes through the same stages, in one process or in each process
// of a distributed run: the header (the sample and feature counts), the
// memory for the rows this process holds (allocate_dataset), the labels
// (read_labels, which codes them), then the features from a FeatureSource.
// A process that holds all features asks for the block 0 .. M - 1; one that
// holds a part asks for its own, and a source reads as little of the input
// beyond that block as its form allows. A new form of input is one more
// FeatureSource.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "estimate/dataset.h"
#include "files/text_scanner.h"
#include "mrmr/read_options.h"

namespace mrmr::detail {

class FeatureSource {
 public:
  virtual ~FeatureSource() = default;

  // Fills every row of `rows` (rows.feature_count rows of rows.sample_count
  // bits, in the layout of estimate/bit_rows.h, padding bits 0): row r with
  // feature first + r of the feature_total features of the input. Returns
  // "" once every row is filled, otherwise the message for the first fault
  // in input order, its positions counted in the whole input, so that a
  // process reading one block reports a fault with the line the whole read
  // gives for it. An empty block reads nothing, but a source still reports
  // an input it cannot open. Throws std::bad_alloc when a buffer cannot be
  // had. Called once per source.
  virtual std::string fill(FeatureMatrix& rows, int64_t first, int64_t feature_total) = 0;
};

// The stages after the header: the labels (coded, their values to
// classes), then the rows from the source, those of features first ..
// first + dataset.feature_count - 1 of feature_total (0: the dataset's own
// count, every feature held).
std::string read_labels_and_features(Dataset& dataset, TextScanner& text,
                                     const std::string& text_path, FeatureSource& source,
                                     std::vector<int64_t>& classes, int64_t first = 0,
                                     int64_t feature_total = 0);

// The one-file form: the M x N values that follow the labels in the text
// file, feature by feature. Read forward: the values of the features before
// the block are checked and dropped, and nothing after the block is read.
class TextFeatures final : public FeatureSource {
 public:
  TextFeatures(TextScanner& text, const std::string& text_path)
      : text_(text), text_path_(text_path) {}
  std::string fill(FeatureMatrix& rows, int64_t first, int64_t feature_total) override;

 private:
  TextScanner& text_;
  const std::string& text_path_;
};

// The two-file form: the packed feature file. Only the bytes that hold the
// block's bits (and 16 more, where the file goes on) are read, a window at a
// time; a regular file by positional reads, in parts at once on up to
// reading_threads threads when the block is large. A file that is not
// seekable is read as it comes, which serves a block that starts at the
// first feature. Reading ends once `stop`, when given, is set.
class PackedFeatures final : public FeatureSource {
 public:
  PackedFeatures(const std::string& packed_path, int32_t reading_threads,
                 const mrmr::StopFlag* stop = nullptr)
      : packed_path_(packed_path), reading_threads_(reading_threads), stop_(stop) {}
  std::string fill(FeatureMatrix& rows, int64_t first, int64_t feature_total) override;

 private:
  const std::string& packed_path_;
  int32_t reading_threads_;
  const mrmr::StopFlag* stop_;
};

}  // namespace mrmr::detail
