// A whole dataset read as a single-process program reads it, with the labels
// turned back from class codes into their values, so that what was read can
// be held against a plain reading.
#pragma once

#include <cstdint>
#include <string>

#include "estimate/dataset.h"
#include "files/text_scanner.h"

namespace support {

// After the header: the labels and every feature, of the one-file form from
// `text` (packed_path empty) or from the packed file with reading_threads.
// Returns the reader's message, "" when the dataset is complete.
std::string read_back(mrmr::detail::Dataset& dataset, mrmr::detail::TextScanner& text,
                      const std::string& text_path, const std::string& packed_path = "",
                      int32_t reading_threads = 1);

}  // namespace support
