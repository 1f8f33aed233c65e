/*
 * Turns 16-bit labels into dense ranks by marking the values present in a table spanning their
 * range and numbering the marks in ascending order, and separately counts distinct labels with one
 * bit per possible 16-bit value.
 */
#include "estimate/recode_labels.h"

#include <cstdlib>
#include <vector>

namespace mrmr::detail {

bool recode_labels(int16_t* labels, int32_t n) {
  int32_t smallest = labels[0];
  int32_t largest = labels[0];
  for (int32_t i = 1; i < n; ++i) {
    if (labels[i] < smallest) smallest = labels[i];
    if (labels[i] > largest) largest = labels[i];
  }
  const int32_t range = largest - smallest + 1;  // at most 65536
  auto* table = static_cast<int32_t*>(std::calloc(static_cast<std::size_t>(range), sizeof(int32_t)));
  if (table == nullptr) return false;
  for (int32_t i = 0; i < n; ++i) table[labels[i] - smallest] = 1;
  int32_t rank = 0;
  for (int32_t v = 0; v < range; ++v) {
    // Marks become ranks in place: labels 5, -2, 5, 9 mark entries 7, 0 and 11, which turn into
    // ranks 1, 0 and 2. Each entry is visited once, so a stored rank of 1 is not mistaken for a
    // mark.
    if (table[v] == 1) table[v] = rank++;
  }
  // Labels that are their own rank stay untouched: labels already dense are
  // only read, so several rankings may share them.
  for (int32_t i = 0; i < n; ++i) {
    const auto rank_of = static_cast<int16_t>(table[labels[i] - smallest]);
    if (labels[i] != rank_of) labels[i] = rank_of;
  }
  std::free(table);
  return true;
}

int32_t count_distinct_labels(const int16_t* labels, int64_t n) {
  std::vector<bool> seen(65536, false);
  int32_t distinct = 0;
  for (int64_t i = 0; i < n; ++i) {
    const auto key = static_cast<std::size_t>(static_cast<int32_t>(labels[i]) + 32768);
    if (!seen[key]) {
      seen[key] = true;
      ++distinct;
    }
  }
  return distinct;
}

}  // namespace mrmr::detail
