// Readers of one contiguous block of the features of a dataset, for a process
// that holds only those rows: features first .. first + dataset.feature_count
// - 1 of feature_total, in matrix rows 0 ... The labels are read before, by
// read_labels. Messages name positions in the whole dataset, so that each is
// the line the whole-dataset reader gives for the same fault.
#pragma once

#include <cstdint>
#include <string>

#include "estimate/dataset.h"
#include "files/text_scanner.h"

namespace mrmr::detail {

// The one-file form, from the first feature value on: the values of the
// features before the block are checked and dropped, those of the block are
// kept, and nothing after the block is read. An empty block reads nothing.
// Both readers throw std::bad_alloc when their buffer cannot be had.
std::string read_text_feature_block(Dataset& dataset, TextScanner& text,
                                    const std::string& text_path, int64_t first,
                                    int64_t feature_total);

// The packed feature file, open as packed_fd: only the bytes that hold the
// block's bits (and 16 more, where the file goes on) are read, by positional
// reads, a window at a time. In dataset_files.cpp, with the whole-file
// reader whose windows it shares.
std::string read_packed_feature_block(Dataset& dataset, int packed_fd,
                                      const std::string& packed_path, int64_t first,
                                      int64_t feature_total);

}  // namespace mrmr::detail
