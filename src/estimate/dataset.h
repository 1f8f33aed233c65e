// The loaded dataset: labels and the feature matrix, one bit per value.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace mrmr::detail {

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

// M rows of words_per_row 64-bit words, 64-byte aligned; row f holds feature
// f in the layout of estimate/bit_rows.h, with every padding bit 0.
struct FeatureMatrix {
  int64_t feature_count = 0;
  int64_t sample_count = 0;
  int64_t words_per_row = 0;
  std::unique_ptr<uint64_t[], FreeDeleter> words;

  uint64_t* row(int64_t feature) { return words.get() + feature * words_per_row; }
  const uint64_t* row(int64_t feature) const { return words.get() + feature * words_per_row; }
};

struct Dataset {
  int64_t sample_count = 0;   // N, 1 to 2147483647
  int64_t feature_count = 0;  // M, 1 to 2147483647
  std::unique_ptr<int16_t[], FreeDeleter> labels;  // class codes, once read (label_codes.h)
  FeatureMatrix features;
  // Features of more than two levels (feature_levels.h): empty when every
  // feature is binary. Otherwise level_counts[f] is feature f's level count,
  // its planes are rows plane_start[f] .. plane_start[f + 1] - 1 of
  // `features`, and features.feature_count is the number of planes.
  std::vector<uint16_t> level_counts;
  std::vector<int64_t> plane_start;
};

// Words per row for n samples: whole words, padded for vector loads where the
// padding costs little.
int64_t row_words(int64_t samples);

// What a run holds beside the matrix and the labels, counted before either
// is allocated: per feature, the ranking's state and the picks, scores and
// relevances handed back (the selection driver checks that its state fits);
// per thread, its stack (512 KiB, threads/small_thread.h) and reading
// window; once, the estimator's tables and what the C++ runtime takes. (The
// text reader's block is in place before the check.)
inline constexpr int64_t kRunBytesPerFeature = 112;
inline constexpr int64_t kRunBytesPerThread = int64_t{768} << 10;
inline constexpr int64_t kRunBytesPerRun = int64_t{2} << 20;
// A dataset with features of more than two levels holds beside its planes,
// per value of every feature, its count and marginal (at most one entry per
// plane and one per feature), and per thread a joint table and the counts
// of its pairs of planes, at most 2 kMaxFeatureLevels^2 counts.
inline constexpr int64_t kRunBytesPerLevel = 8;
inline constexpr int64_t kRunBytesPerLeveledThread = int64_t{512} << 10;
// kRunBytesPerRun and kRunBytesPerThread for each thread a run of this
// many features may start (one per usable CPU, at most one per feature).
int64_t run_fixed_bytes(int64_t features);
// A run that needs no more than this in all is not checked against the
// memory the process may use (which reads the control group's files and
// this process's own map): it either gets it or fails at once, and reports
// that as any failed allocation.
inline constexpr int64_t kUncheckedRunBytes = int64_t{16} << 20;

// Allocates labels and the (uninitialised) matrix for the counts. False when
// the sizes do not fit in 64 bits, or when the run's memory as a whole
// (matrix, labels and the kRunBytes* above) is more than kUncheckedRunBytes
// and more than the process may use (usable_memory.h), or when the
// allocation fails.
bool allocate_dataset(Dataset& dataset, int64_t samples, int64_t features);
// The same with `rows` (at least `features`) rows in the matrix, the bit
// planes of a dataset with features of more than two levels, whose state
// (kRunBytesPerLevel, kRunBytesPerLeveledThread) is counted too.
bool allocate_leveled_rows(Dataset& dataset, int64_t samples, int64_t features, int64_t rows);

}  // namespace mrmr::detail
