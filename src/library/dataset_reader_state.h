// What a mrmr::DatasetReader holds between its stages.
#pragma once

#include <functional>
#include <string>

#include "files/text_scanner.h"
#include "mrmr/mrmr.h"

namespace mrmr::detail {

// The outcome of a read from a stream that ends in the error given (empty:
// the whole dataset read); see files/text_stream.h.
using StreamOutcome = std::function<std::string(const TextScanner& text, std::string error)>;

}  // namespace mrmr::detail

struct mrmr::DatasetReader::State {
  std::string text_path;
  detail::TextScanner text;
  // Of open_stream, holding the stream; empty for a file opened by open().
  detail::StreamOutcome stream_outcome;
  mrmr::Dataset dataset;
  bool opened = false;
  // The block held (hold_block); with no choice, every feature.
  mrmr::BlockChoice choose;
  mrmr::FeatureBlock block;
  int64_t feature_total = 0;
};
