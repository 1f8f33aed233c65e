#include "estimate/dataset.h"

#include <sys/mman.h>

#include <algorithm>

#include "estimate/bit_rows.h"
#include "estimate/usable_memory.h"
#include "threads/hardware_threads.h"

namespace mrmr::detail {

namespace {

int64_t run_threads(int64_t features) {
  return std::clamp<int64_t>(available_hardware_threads(), 1, std::max<int64_t>(features, 1));
}

}  // namespace

int64_t run_fixed_bytes(int64_t features) {
  return kRunBytesPerRun + kRunBytesPerThread * run_threads(features);
}

int64_t row_words(int64_t samples) {
  const int64_t words = words_for_bits(samples);
  if (words >= 128) return (words + 7) / 8 * 8;  // whole cache lines, < 6% more
  if (words >= 32) return (words + 3) / 4 * 4;   // whole 32-byte vectors, < 10% more
  return words;
}

namespace {

bool allocate_rows(Dataset& dataset, int64_t samples, int64_t features, int64_t rows,
                   int64_t level_bytes) {
  const int64_t words = row_words(samples);
  int64_t matrix_words = 0;
  int64_t matrix_bytes = 0;
  int64_t label_bytes = 0;
  int64_t total_bytes = 0;
  int64_t state_bytes = 0;
  if (samples < 1 || features < 1 || rows < features ||
      __builtin_mul_overflow(words, rows, &matrix_words) ||
      __builtin_mul_overflow(matrix_words, int64_t{8}, &matrix_bytes) ||
      __builtin_mul_overflow(samples, int64_t{2}, &label_bytes) ||
      __builtin_mul_overflow(features, kRunBytesPerFeature, &state_bytes) ||
      __builtin_add_overflow(matrix_bytes, label_bytes, &total_bytes) ||
      __builtin_add_overflow(total_bytes, state_bytes + run_fixed_bytes(features), &total_bytes) ||
      __builtin_add_overflow(total_bytes, level_bytes, &total_bytes)) {
    return false;
  }
  // More than the process may use is refused without asking: the whole
  // matrix is written while it is read, so an allocation that only succeeds
  // through overcommit would end the run later by the out-of-memory killer,
  // and one that succeeds while the ranking's state then fails would have
  // cost the whole read.
  if (total_bytes > kUncheckedRunBytes && total_bytes > usable_memory_bytes()) return false;
  // Large matrices are placed on 2 MiB boundaries and offered huge pages:
  // filling them then costs a few hundred page faults instead of hundreds of
  // thousands. aligned_alloc wants a multiple of the alignment.
  constexpr int64_t kHugePage = int64_t{2} << 20;
  const int64_t alignment = matrix_bytes >= 4 * kHugePage ? kHugePage : 64;
  const auto bytes = static_cast<std::size_t>((matrix_bytes + alignment - 1) / alignment * alignment);
  dataset.labels.reset(
      static_cast<int16_t*>(std::malloc(static_cast<std::size_t>(samples) * sizeof(int16_t))));
  dataset.features.words.reset(
      static_cast<uint64_t*>(std::aligned_alloc(static_cast<std::size_t>(alignment), bytes)));
  if (dataset.features.words && alignment == kHugePage) {
    madvise(dataset.features.words.get(), bytes, MADV_HUGEPAGE);  // a hint; failure is harmless
  }
  if (!dataset.labels || !dataset.features.words) {
    dataset.labels.reset();
    dataset.features.words.reset();
    return false;
  }
  dataset.sample_count = samples;
  dataset.feature_count = features;
  dataset.features.sample_count = samples;
  dataset.features.feature_count = rows;
  dataset.features.words_per_row = words;
  return true;
}

}  // namespace

bool allocate_dataset(Dataset& dataset, int64_t samples, int64_t features) {
  return allocate_rows(dataset, samples, features, features, 0);
}

bool allocate_leveled_rows(Dataset& dataset, int64_t samples, int64_t features, int64_t rows) {
  int64_t entries = 0;
  int64_t level_bytes = 0;
  if (__builtin_add_overflow(rows, features, &entries) ||
      __builtin_mul_overflow(entries, kRunBytesPerLevel, &level_bytes)) {
    return false;
  }
  level_bytes += kRunBytesPerLeveledThread * run_threads(features);
  return allocate_rows(dataset, samples, features, rows, level_bytes);
}

}  // namespace mrmr::detail
