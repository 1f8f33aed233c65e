// The columns of delimited text that are not plainly 0/1: while the parts
// of the file are read, such a column's values are held as cells (a number,
// a text's id, or missing); once all are read, each column becomes a
// feature of its kind (column_bins.h) and the dataset is made of them.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "estimate/dataset.h"
#include "formats/label_texts.h"
#include "mrmr/read_options.h"

namespace mrmr::detail {

// A cell: the bits of a finite double, or one of these (NaN bits, which no
// number read has).
inline constexpr uint64_t kMissingCell = 0x7FF4'0000'0000'0000;
inline constexpr uint64_t kTextCell = 0x7FFC'0000'0000'0000;  // | the text's id
inline uint64_t number_cell(double x) { return std::bit_cast<uint64_t>(x); }

// What a part of the file saw in a column.
enum : uint8_t {
  kCellsHeld = 1,   // its values from some sample on are in the cells
  kHasText = 2,     // a value that is no number
  kHasReal = 4,     // a number not written as an integer
  kHasMissing = 8,  // a missing value
};

// The cells of every column that needs them, one per sample, made when a
// part first needs them (from any thread).
class ColumnCells {
 public:
  explicit ColumnCells(int64_t features, int64_t samples)
      : rows_(static_cast<std::size_t>(features)), samples_(samples) {}
  uint64_t* get(int64_t feature);
  // The cells of a feature, or null if no part needed them.
  uint64_t* find(int64_t feature) const { return rows_[static_cast<std::size_t>(feature)].get(); }
  void release(int64_t feature) { rows_[static_cast<std::size_t>(feature)].reset(); }

 private:
  std::vector<std::unique_ptr<uint64_t[]>> rows_;
  int64_t samples_;
  std::mutex mutex_;
};

// One part's view of the columns: its samples, the flags of each feature and
// the texts it saw in each.
struct PartColumns {
  int64_t first_sample = 0;
  int64_t end_sample = 0;
  std::vector<uint8_t> flags;                     // by feature
  std::unordered_map<int64_t, LabelTexts> texts;  // by feature
  int64_t missing_values = 0;
};

// How the header and the options say a feature is to be read.
struct ColumnPlan {
  std::string text;                    // "column 3 (name)", for messages
  const ColumnKind* forced = nullptr;  // its kind, when given
  bool row_names = false;              // skipped when its values are all distinct
};

// Makes the dataset out of the bits read (every feature's 0/1 values, as
// far as they are not in cells), the cells and the parts' views: labels as
// given (-1: the sample is left out). Leaves `read` as it is when every
// feature is binary and nothing is left out (the caller then keeps it);
// `rebuilt` tells which. Counts what became what into report and keeps the
// names of the features kept. Empty, or the message naming path.
std::string finish_columns(const std::string& path, Dataset& read,
                           std::span<const PartColumns* const> parts, ColumnCells& cells,
                           std::span<const ColumnPlan> plans, const mrmr::CsvOptions& options,
                           int32_t threads, std::vector<std::string>& names, Dataset& out,
                           bool& rebuilt, mrmr::ReadReport& report);

}  // namespace mrmr::detail
