/*
 * Replaces labels by their rank among the distinct values. Where the values span a small range, a
 * table indexed by label minus smallest label marks what occurs, and one ascending walk numbers
 * the marks and collects the classes. 64-bit labels spread wider than the table limit are sorted
 * and looked up by binary search instead, with the same codes as a result.
 */
#include "estimate/label_codes.h"

#include <algorithm>

namespace mrmr::detail {

namespace {

// The labels span at most this many values: codes by table, else by search.
constexpr int64_t kLargestTable = int64_t{1} << 20;

}  // namespace

void code_labels(int16_t* labels, int64_t n, std::vector<int64_t>& classes) {
  classes.clear();
  if (n < 1) return;
  // A table over the labels' own span: a few classes cost a few entries,
  // not the whole 16-bit range.
  const auto [low, high] = std::minmax_element(labels, labels + n);
  const int32_t smallest = *low;
  std::vector<int32_t> code(static_cast<std::size_t>(*high - smallest) + 1, -1);
  for (int64_t s = 0; s < n; ++s) code[static_cast<std::size_t>(labels[s] - smallest)] = 0;
  // Entries are -1 for absent and 0 for present until this walk numbers them. Labels 7, -2, 7 use
  // a table of 10 entries, give classes -2, 7 and become 1, 0, 1.
  for (std::size_t v = 0; v < code.size(); ++v) {
    if (code[v] == 0) {
      code[v] = static_cast<int32_t>(classes.size());
      classes.push_back(static_cast<int64_t>(v) + smallest);
    }
  }
  for (int64_t s = 0; s < n; ++s) {
    labels[s] = static_cast<int16_t>(code[static_cast<std::size_t>(labels[s] - smallest)]);
  }
}

bool code_labels(std::span<const int64_t> labels, int64_t max_classes, int16_t* codes,
                 std::vector<int64_t>& classes, int64_t& distinct) {
  classes.clear();
  distinct = 0;
  if (labels.empty()) return true;
  const auto [low, high] = std::minmax_element(labels.begin(), labels.end());
  const int64_t smallest = *low;
  // The span as unsigned, so that no difference overflows.
  const uint64_t span = static_cast<uint64_t>(*high) - static_cast<uint64_t>(smallest);
  // The table needs span + 1 entries, so at most 2^20 of them, whatever the number of labels.
  if (span < static_cast<uint64_t>(kLargestTable)) {
    std::vector<int32_t> code(static_cast<std::size_t>(span) + 1, -1);
    for (const int64_t label : labels) {
      code[static_cast<std::size_t>(static_cast<uint64_t>(label) - static_cast<uint64_t>(smallest))] = 0;
    }
    for (std::size_t v = 0; v < code.size(); ++v) {
      if (code[v] != 0) continue;
      code[v] = static_cast<int32_t>(distinct++);
      // Counting goes on past the limit so that distinct ends as the full number, while classes
      // stops growing at max_classes.
      if (distinct <= max_classes) {
        classes.push_back(static_cast<int64_t>(static_cast<uint64_t>(smallest) + v));
      }
    }
    // Checked before any code is written: on false, codes is untouched, but classes keeps the
    // first max_classes values.
    if (distinct > max_classes) return false;
    for (std::size_t s = 0; s < labels.size(); ++s) {
      codes[s] = static_cast<int16_t>(
          code[static_cast<std::size_t>(static_cast<uint64_t>(labels[s]) - static_cast<uint64_t>(smallest))]);
    }
    return true;
  }
  std::vector<int64_t> sorted(labels.begin(), labels.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  distinct = static_cast<int64_t>(sorted.size());
  if (distinct > max_classes) return false;
  for (std::size_t s = 0; s < labels.size(); ++s) {
    // Each label is present in sorted, so lower_bound lands exactly on it and the offset is its
    // rank.
    codes[s] = static_cast<int16_t>(
        std::lower_bound(sorted.begin(), sorted.end(), labels[s]) - sorted.begin());
  }
  classes = std::move(sorted);
  return true;
}

}  // namespace mrmr::detail
