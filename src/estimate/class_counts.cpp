/*
 * Splits the set bits of a binary row by the class of their samples. The layout, built first from
 * the labels, holds each sample's class and, for up to 64 classes, indicator rows. Counting picks
 * its method by whether those rows exist, and both methods fill the same k counts.
 */
#include "estimate/class_counts.h"

#include "estimate/bit_rows.h"

namespace mrmr::detail {

namespace {

// Up to this many classes an AND-popcount per class is cheaper than visiting
// every set bit of the row.
constexpr int32_t kMaxIndicatorClasses = 64;

}  // namespace

ClassLayout make_class_layout(const int16_t* dense_labels, int64_t sample_count,
                              int32_t class_total, int64_t words_per_row) {
  ClassLayout layout;
  layout.sample_count = sample_count;
  layout.class_total = class_total;
  layout.words_per_row = words_per_row;
  layout.class_sizes.assign(static_cast<std::size_t>(class_total), 0);
  layout.sample_class.resize(static_cast<std::size_t>(sample_count));
  for (int64_t s = 0; s < sample_count; ++s) {
    // Codes above 32767 sit in the signed labels as negatives, and this cast brings them back:
    // 40000 is held as -25536 and reads as 40000 again.
    const auto a = static_cast<uint16_t>(dense_labels[s]);
    layout.sample_class[static_cast<std::size_t>(s)] = a;
    ++layout.class_sizes[a];
  }
  if (class_total <= kMaxIndicatorClasses) {
    const auto rows = static_cast<std::size_t>(class_total > 0 ? class_total - 1 : 0);
    layout.class_rows.assign(rows * static_cast<std::size_t>(words_per_row), 0);
    for (int64_t s = 0; s < sample_count; ++s) {
      const uint16_t a = layout.sample_class[static_cast<std::size_t>(s)];
      if (a + 1 == class_total) continue;
      layout.class_rows[a * static_cast<std::size_t>(words_per_row) +
                        static_cast<std::size_t>(s / kBitsPerWord)] |= sample_bit(s);
    }
  }
  return layout;
}

void count_class_ones(AndPopcountFunction and_popcount, const ClassLayout& layout,
                      const uint64_t* row, int64_t ones, int64_t* class_ones) {
  const int32_t k = layout.class_total;
  // One class has no indicator rows either, so it is tested by itself; the loop below then does
  // nothing and the class takes all the ones.
  if (!layout.class_rows.empty() || k == 1) {
    // The last class gets what the others leave, so `ones` must be the row's exact popcount: 10
    // ones with 4 and 3 in the first two of three classes leave 3.
    int64_t rest = ones;
    for (int32_t a = 0; a + 1 < k; ++a) {
      class_ones[a] = and_popcount(
          row, layout.class_rows.data() + static_cast<std::size_t>(a) * static_cast<std::size_t>(layout.words_per_row),
          layout.words_per_row);
      rest -= class_ones[a];
    }
    class_ones[k - 1] = rest;
    return;
  }
  for (int32_t a = 0; a < k; ++a) class_ones[a] = 0;
  const uint16_t* sample_class = layout.sample_class.data();
  const int64_t words = words_for_bits(layout.sample_count);
  for (int64_t w = 0; w < words; ++w) {
    uint64_t bits = row[w];
    while (bits != 0) {
      const int64_t offset = __builtin_clzll(bits);
      // The highest bit is the earliest sample: 3 leading zeros in word 1 mean sample 67. A set
      // padding bit would index past the end of sample_class.
      ++class_ones[sample_class[w * kBitsPerWord + offset]];
      bits &= ~(uint64_t{1} << (kBitsPerWord - 1 - offset));
    }
  }
}

}  // namespace mrmr::detail
