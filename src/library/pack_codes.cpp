/*
 * Picks the element type at run time, splits the features into contiguous ranges and lets each
 * part check and store its own range. A feature's codes go through a byte buffer and reach the
 * dataset only once all of them lie within its levels, so after a failure other features may
 * already be stored. Each part reports through its own slot, and the slots are read in order once
 * the parts have run. Packing takes the level counts from the dataset, so they must be set
 * beforehand.
 */
#include "library/pack_codes.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <vector>

#include "estimate/feature_levels.h"
#include "files/messages.h"
#include "library/pack_bits.h"
#include "threads/parallel_parts.h"

namespace mrmr::detail {

std::string level_counts_problem(std::string_view name, std::span<const uint16_t> level_counts,
                                 int64_t features) {
  // Compared first, so that the loop below has exactly one count per feature.
  if (static_cast<int64_t>(level_counts.size()) != features) {
    return file_message(name, std::to_string(level_counts.size()) + " level counts for " +
                                  std::to_string(features) + " features");
  }
  for (std::size_t f = 0; f < level_counts.size(); ++f) {
    if (level_counts[f] < 1 || level_counts[f] > kMaxFeatureLevels) {
      return file_message(name, "feature " + std::to_string(f + 1) + " of " +
                                    std::to_string(features) + " has " +
                                    std::to_string(level_counts[f]) + " levels, outside 1 to " +
                                    std::to_string(kMaxFeatureLevels));
    }
  }
  return "";
}

namespace {

// The first code outside its levels found by one part: its feature (the
// feature total when none), sample and value.
struct BadCode {
  // The largest int64 is not below any feature count, so an untouched slot reads as no bad code.
  int64_t feature = std::numeric_limits<int64_t>::max();
  int64_t sample = 0;
  // Kept as text because no single integer type here holds both negative int64 and the largest
  // uint64 values.
  std::string value;
};

template <typename T>
void pack_range(const T* values, const ValueGrid& grid, Dataset& dataset, int64_t first,
                int64_t last, BadCode& bad) {
  std::vector<uint8_t> codes(static_cast<std::size_t>(grid.samples));
  for (int64_t f = first; f < last; ++f) {
    const int levels = feature_levels(dataset, f);
    for (int64_t s = 0; s < grid.samples; ++s) {
      const T value = values[grid.index(f, s)];
      bool inside = false;
      if constexpr (std::is_signed_v<T>) {
        inside = value >= 0 && static_cast<int64_t>(value) < levels;
      } else {
        // Compared unsigned: as int64, a uint64 of 2^64 - 1 would turn into -1 and pass as below
        // the levels.
        inside = static_cast<uint64_t>(value) < static_cast<uint64_t>(levels);
      }
      if (!inside) {
        // Both loops ascend, so this is the part's first bad code; its later features stay
        // unpacked.
        bad = {f, s,
               std::is_signed_v<T> ? std::to_string(static_cast<int64_t>(value))
                                   : std::to_string(static_cast<uint64_t>(value))};
        return;
      }
      codes[static_cast<std::size_t>(s)] = static_cast<uint8_t>(value);
    }
    store_feature_codes(dataset, f, codes.data());
  }
}

template <typename T>
std::string pack_typed(std::string_view name, const MatrixView& codes, Dataset& dataset,
                       int32_t threads) {
  const ValueGrid grid{codes.samples, codes.features,
                       codes.order == MatrixView::Order::row_major};
  const auto* values = static_cast<const T*>(codes.values);
  const int64_t parts = std::clamp<int64_t>(threads, 1, codes.features);
  std::vector<BadCode> bad(static_cast<std::size_t>(parts));
  run_parts(parts, [&](int64_t part) {
    // Neighbouring parts share a bound, so no feature is skipped or taken twice: 10 features in 4
    // parts split at 0, 2, 5, 7 and 10.
    pack_range(values, grid, dataset, part * codes.features / parts,
               (part + 1) * codes.features / parts, bad[static_cast<std::size_t>(part)]);
  });
  // The parts cover the features in order: the first part with a bad code
  // has the first one.
  for (const BadCode& b : bad) {
    if (b.feature < codes.features) {
      return bad_feature_code_message(name, b.feature, codes.features, b.sample, codes.samples,
                                      b.value, feature_levels(dataset, b.feature));
    }
  }
  return "";
}

}  // namespace

std::string pack_codes(std::string_view name, const MatrixView& codes, Dataset& dataset,
                       int32_t threads) {
  // Booleans are read as bytes and checked against the levels like any other code.
  switch (codes.type) {
    case ValueType::u8:
    case ValueType::boolean:
      return pack_typed<uint8_t>(name, codes, dataset, threads);
    case ValueType::i8:
      return pack_typed<int8_t>(name, codes, dataset, threads);
    case ValueType::u16:
      return pack_typed<uint16_t>(name, codes, dataset, threads);
    case ValueType::i16:
      return pack_typed<int16_t>(name, codes, dataset, threads);
    case ValueType::u32:
      return pack_typed<uint32_t>(name, codes, dataset, threads);
    case ValueType::i32:
      return pack_typed<int32_t>(name, codes, dataset, threads);
    case ValueType::u64:
      return pack_typed<uint64_t>(name, codes, dataset, threads);
    case ValueType::i64:
      return pack_typed<int64_t>(name, codes, dataset, threads);
  }
  // Reached only when the type holds a value outside the cases above.
  return file_message(name, "unknown value type");
}

void unpack_codes(const Dataset& dataset, bool row_major, uint8_t* out) {
  const ValueGrid grid{dataset.sample_count, dataset.feature_count, row_major};
  for (int64_t f = 0; f < dataset.feature_count; ++f) {
    for (int64_t s = 0; s < dataset.sample_count; ++s) {
      // out needs samples x features bytes. With 3 features in row-major order, feature 1 of
      // sample 2 lands at 2 * 3 + 1 = 7.
      out[grid.index(f, s)] = static_cast<uint8_t>(feature_code(dataset, f, s));
    }
  }
}

}  // namespace mrmr::detail
