// This project's text dataset file read from a stream (files/input_stream.h):
// "-" for standard input, or a file of gzip data inflated as it is read.
#pragma once

#include <cstdint>
#include <string>

#include "files/text_scanner.h"

namespace mrmr::detail {

class InputStream;

// As open_text_dataset (files/dataset_files.h), from the stream opened on
// text_path; the scanner reads a descriptor of its own.
std::string open_text_stream(const std::string& text_path, InputStream& input, TextScanner& text,
                             int64_t& samples, int64_t& features);

// The outcome of a read from the stream that ends in `error` (empty: the
// whole dataset read): the error, unless the reader met the end of the text
// (not a failed or stopped read) where the stream's problem (gzip data cut short or damaged) explains it;
// after a whole read, the check of the rest of the stream, whose problem
// then fails the read.
std::string stream_read_outcome(InputStream& input, const TextScanner& text, std::string error);

}  // namespace mrmr::detail
