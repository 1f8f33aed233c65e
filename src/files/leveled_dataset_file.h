// The file form of a dataset whose features have more than two levels: one
// binary file that holds the labels, the level counts and the features' bit
// planes as the engine holds them, so that reading it is a few reads into
// the allocated matrix. All numbers are little-endian.
//
//   offset 0   8 bytes   89 4d 52 4d 52 4c 56 0a ("\x89MRMRLV\n")
//          8   u32       version, 1
//         12   u32       header bytes, 64
//         16   i64       N, the sample count (1 to 2147483647)
//         24   i64       M, the feature count (1 to 2147483647)
//         32   i64       P, the plane count: the sum over the features of
//                        max(1, L - 1) for L levels
//         40   i64       C, the class count (1 to 1600)
//         48   i64       W, words per plane: ceil(N / 64)
//         56   u64       0
//         64   C x i64   the label value of each class, ascending
//              N x u16   each sample's class (below C), then 0 to 3 u16 of 0
//                        up to a multiple of 8 bytes
//              M x u16   each feature's level count L (1 to 256), padded
//                        as the classes
//              P x W u64 the planes, feature by feature: plane k - 1 of a
//                        feature has bit 63 - s % 64 of word s / 64 set
//                        when sample s has the value k (0 is what no plane
//                        marks); no sample is in two planes of a feature,
//                        and the bits past sample N - 1 are 0.
//
// The file's size is exactly what the header's counts make it.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "estimate/dataset.h"
#include "files/result_file.h"
#include "mrmr/read_options.h"

namespace mrmr::detail {

inline constexpr unsigned char kLeveledMagic[8] = {0x89, 'M', 'R', 'M', 'R', 'L', 'V', '\n'};

// Whether `bytes` (the first of a file) start the leveled form.
inline bool starts_leveled_dataset(const unsigned char* bytes, std::size_t size) {
  return size >= sizeof kLeveledMagic &&
         std::memcmp(bytes, kLeveledMagic, sizeof kLeveledMagic) == 0;
}

// Whether the file at path is a regular file of the leveled form (false
// when it cannot be read, which the reader of its form then says; a pipe
// is not opened).
bool is_leveled_dataset_file(const std::string& path);

// Writes the dataset (with has_leveled_features) into out, the labels as
// class codes of `classes`. Empty, or the message of a failed write.
std::string write_leveled_dataset(ResultFile& out, const Dataset& dataset,
                                  std::span<const int64_t> classes);

// Reads the file into dataset and classes, which are left as they were
// unless the whole file is read and sound; a large file by up to `threads`
// threads at once. Empty, or the message naming the file and what is wrong
// with it (the first in the file).
std::string read_leveled_dataset(const std::string& path, const mrmr::StopFlag* stop,
                                 int32_t threads, Dataset& dataset,
                                 std::vector<int64_t>& classes);

}  // namespace mrmr::detail
