#include "library/pack_sparse.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "estimate/bit_rows.h"
#include "threads/parallel_parts.h"

namespace mrmr::detail {

namespace {

// A part of the packing has at least this many entries.
constexpr int64_t kPartEntries = int64_t{1} << 20;

// What went wrong at an entry: an index outside the matrix, or a place
// that an earlier entry set already.
struct EntryFault {
  enum class Kind { none, outside, twice };
  Kind kind = Kind::none;
  int64_t outer = 0;  // the feature (by feature) or the sample (by sample)
  int64_t index = 0;  // the entry's index: a sample, or a feature
};

template <typename Index>
struct Entries {
  const Index* offsets;
  const Index* indices;
  const uint8_t* values;
  int64_t inner_count;  // the number of places an index may name
};

// Sets the bit of every entry of the outer positions [first, last): by
// feature, row `outer` at sample `index`; by sample, the reverse. Stops at
// the first entry that cannot be placed.
template <bool by_feature, typename Index>
EntryFault place_entries(const Entries<Index>& entries, int64_t first, int64_t last,
                         FeatureMatrix& out) {
  for (int64_t outer = first; outer < last; ++outer) {
    const int64_t begin = static_cast<int64_t>(entries.offsets[outer]);
    const int64_t end = static_cast<int64_t>(entries.offsets[outer + 1]);
    for (int64_t p = begin; p < end; ++p) {
      if (entries.values != nullptr && entries.values[p] == 0) continue;
      const auto index = static_cast<int64_t>(entries.indices[p]);
      if (index < 0 || index >= entries.inner_count) {
        return {EntryFault::Kind::outside, outer, index};
      }
      const int64_t feature = by_feature ? outer : index;
      const int64_t sample = by_feature ? index : outer;
      uint64_t& word = out.row(feature)[sample / kBitsPerWord];
      const uint64_t bit = sample_bit(sample);
      if ((word & bit) != 0) return {EntryFault::Kind::twice, outer, index};
      word |= bit;
    }
  }
  return {};
}

std::string fault_message(const SparseMatrixView& matrix, const EntryFault& fault) {
  const bool by_feature = matrix.order == SparseMatrixView::Order::by_feature;
  const std::string outer_name = by_feature ? "feature " : "sample ";
  const std::string inner_name = by_feature ? "sample" : "feature";
  const int64_t outer_count = by_feature ? matrix.features : matrix.samples;
  const int64_t inner_count = by_feature ? matrix.samples : matrix.features;
  if (fault.kind == EntryFault::Kind::outside) {
    return "X: " + outer_name + std::to_string(fault.outer + 1) + " of " +
           std::to_string(outer_count) + " has an entry at " + inner_name + " index " +
           std::to_string(fault.index) + ", outside 0 to " + std::to_string(inner_count - 1);
  }
  const int64_t feature = by_feature ? fault.outer : fault.index;
  const int64_t sample = by_feature ? fault.index : fault.outer;
  return "X: feature " + std::to_string(feature + 1) + " of " + std::to_string(matrix.features) +
         ", sample " + std::to_string(sample + 1) + " of " + std::to_string(matrix.samples) +
         " is listed twice";
}

template <typename Index>
std::string pack_indexed(const SparseMatrixView& matrix, FeatureMatrix& out, int32_t threads) {
  const bool by_feature = matrix.order == SparseMatrixView::Order::by_feature;
  const int64_t outer_count = by_feature ? matrix.features : matrix.samples;
  const Entries<Index> entries{static_cast<const Index*>(matrix.offsets),
                               static_cast<const Index*>(matrix.indices), matrix.values,
                               by_feature ? matrix.samples : matrix.features};
  // The offsets first: every part then stays inside the entries.
  if (entries.offsets[0] < 0) {
    return "X: offset 1 of " + std::to_string(outer_count + 1) + " is negative";
  }
  for (int64_t i = 1; i <= outer_count; ++i) {
    if (entries.offsets[i] < entries.offsets[i - 1]) {
      return "X: offset " + std::to_string(i + 1) + " of " + std::to_string(outer_count + 1) +
             " is below the one before it";
    }
  }
  const int64_t entry_count =
      static_cast<int64_t>(entries.offsets[outer_count]) - static_cast<int64_t>(entries.offsets[0]);
  // Parts of whole outer positions. By sample, each part starts on a word
  // of samples, so that no two parts write to the same word.
  const int64_t unit = by_feature ? 1 : kBitsPerWord;
  const int64_t units = (outer_count + unit - 1) / unit;
  const auto parts = static_cast<int64_t>(
      std::clamp<int64_t>(entry_count / kPartEntries, 1, std::min<int64_t>(threads, units)));
  const auto bounds = [&](int64_t part) {
    return std::pair<int64_t, int64_t>{std::min(outer_count, units * part / parts * unit),
                                       std::min(outer_count, units * (part + 1) / parts * unit)};
  };
  std::vector<EntryFault> faults(static_cast<std::size_t>(parts));
  // All rows are cleared before any bit is set; by feature each part clears
  // its own rows, by sample every part needs all of them.
  const auto clear = [&out](int64_t first_row, int64_t last_row) {
    std::memset(out.row(first_row), 0,
                static_cast<std::size_t>((last_row - first_row) * out.words_per_row) *
                    sizeof(uint64_t));
  };
  if (!by_feature) {
    run_parts(parts, [&](int64_t part) {
      clear(matrix.features * part / parts, matrix.features * (part + 1) / parts);
    });
  }
  run_parts(parts, [&](int64_t part) {
    const auto [first, last] = bounds(part);
    if (by_feature) clear(first, last);
    faults[static_cast<std::size_t>(part)] =
        by_feature ? place_entries<true>(entries, first, last, out)
                   : place_entries<false>(entries, first, last, out);
  });
  for (const EntryFault& fault : faults) {
    if (fault.kind != EntryFault::Kind::none) return fault_message(matrix, fault);
  }
  return {};
}

}  // namespace

std::string pack_sparse(const SparseMatrixView& matrix, FeatureMatrix& out, int32_t threads) {
  if (matrix.index_type == SparseMatrixView::IndexType::i64) {
    return pack_indexed<int64_t>(matrix, out, threads);
  }
  return pack_indexed<int32_t>(matrix, out, threads);
}

}  // namespace mrmr::detail
