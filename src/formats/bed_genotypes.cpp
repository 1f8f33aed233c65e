/*
 * Turns the packed genotypes of a .bed file into bit rows for one block of features.
 * BedGenotypes::fill finds the markers that hold these features, splits them into parts and runs
 * PartReader::read on each. A part reads windows of neighbouring marker blocks, decodes them,
 * gathers the kept samples' bits and notes any fault in its own PartOutcome. The parts share the
 * matrix, the dropped marks and an atomic byte count, but each marker belongs to one part. Once
 * all have ended, fill adds up the missing genotypes and reports the first fault in marker order.
 */
#include "formats/bed_genotypes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>

#include "estimate/bit_rows.h"
#include "files/messages.h"
#include "files/stoppable_read.h"
#include "threads/parallel_parts.h"

namespace mrmr::detail {

namespace {

// The three magic bytes come before the first marker.
constexpr int64_t kHeaderBytes = 3;
// The bytes a part reads at once (at least one marker's block).
constexpr int64_t kWindowBytes = int64_t{1} << 20;
// Parts of at least this many bytes: a thread costs more than reading less.
constexpr int64_t kLeastPartBytes = int64_t{4} << 20;

// What a part of the markers found.
struct PartOutcome {
  int64_t missing = 0;                // missing genotypes of kept samples
  int64_t first_missing_marker = -1;  // in error mode: where the first one is
  int64_t first_missing_sample = -1;  // index in the .fam file
  int64_t short_at = -1;              // the file ended at this offset
  int read_error = 0;
  bool out_of_memory = false;
};

// One part: markers [first_marker, end_marker) into the rows of the block
// that holds features [first, first + rows.feature_count).
struct PartReader {
  const BedLayout& layout;
  FeatureMatrix& rows;
  int64_t first;
  // One char for each marker read, so parts can mark different markers at the same time without a
  // lock.
  std::vector<char>& dropped;
  std::atomic<int64_t>& bytes_done;

  void read(int64_t first_marker, int64_t end_marker, PartOutcome& outcome, ProgressTicker* ticker);
};

void PartReader::read(int64_t first_marker, int64_t end_marker, PartOutcome& outcome,
                      ProgressTicker* ticker) {
  // A failed allocation becomes a flag in the outcome, and fill throws it again once the parts
  // have ended.
  try {
    const auto samples = static_cast<int64_t>(layout.samples.size());
    const int64_t block_bytes = (samples + 3) / 4;
    const int per_marker = rows_per_marker(layout.encoding, layout.missing);
    const int decoded_count = decoded_rows(layout.encoding);
    const GenotypeTable table = genotype_table(layout.encoding);
    // With 1000 samples a block has 250 bytes and a window holds 1048576 / 250 = 4194 of them; a
    // block larger than kWindowBytes still gets a window of one.
    const int64_t per_window = std::max<int64_t>(1, kWindowBytes / block_bytes);
    std::unique_ptr<uint8_t[]> window(
        new uint8_t[static_cast<std::size_t>(per_window * block_bytes)]);
    const auto n = static_cast<int64_t>(layout.kept.size());
    const bool all_kept = n == samples;
    const int64_t full_words = words_for_bits(samples);
    const int64_t words = words_for_bits(n);
    // All samples' bits of the marker's features and missing calls, before
    // the kept ones are gathered; rows of features outside the block.
    std::vector<uint64_t> decoded(static_cast<std::size_t>(3 * full_words));
    // A marker at the edge of the feature block can have rows that lie outside it; they are
    // written here and never used.
    std::vector<uint64_t> outside(static_cast<std::size_t>(3 * rows.words_per_row));
    std::vector<uint64_t> missing(static_cast<std::size_t>(words));
    const int64_t end = first + rows.feature_count;
    const std::vector<int64_t>& order = layout.read;
    for (int64_t marker = first_marker; marker < end_marker;) {
      // The markers read whose blocks lie in one window from the first one's.
      const int64_t first_block = order[static_cast<std::size_t>(marker)];
      // Gaps between markers are read along with them. With per_window 4 and blocks 10, 12, 13, 15
      // in order, count becomes 3 (15 - 10 is not below 4) and want covers the 4 blocks 10 to 13.
      int64_t count = 1;
      while (marker + count < end_marker &&
             order[static_cast<std::size_t>(marker + count)] - first_block < per_window) {
        ++count;
      }
      const int64_t want =
          (order[static_cast<std::size_t>(marker + count - 1)] - first_block + 1) * block_bytes;
      const int64_t offset = kHeaderBytes + first_block * block_bytes;
      int64_t got = 0;
      while (got < want) {
        const ssize_t r =
            read_unless_stopped(layout.fd, window.get() + got,
                                static_cast<std::size_t>(want - got), offset + got, layout.stop);
        if (r < 0) {
          outcome.read_error = errno;
          return;
        }
        if (r == 0) {
          outcome.short_at = offset + got;
          return;
        }
        got += r;
      }
      for (int64_t i = 0; i < count; ++i, ++marker) {
        const uint8_t* block =
            window.get() + (order[static_cast<std::size_t>(marker)] - first_block) * block_bytes;
        uint64_t* marker_rows[3] = {nullptr, nullptr, nullptr};
        for (int k = 0; k < per_marker; ++k) {
          // With 3 rows a marker, marker 5 holds features 15 to 17; in a block that starts at 16
          // the first goes to outside, the others to rows 0 and 1.
          const int64_t f = marker * per_marker + k;
          marker_rows[k] =
              f >= first && f < end ? rows.row(f - first) : outside.data() + k * rows.words_per_row;
        }
        uint64_t* a = marker_rows[0];
        uint64_t* b = decoded_count == 2 ? marker_rows[1] : nullptr;
        if (all_kept) {
          decode_marker(block, samples, table, a, b, missing.data());
        } else {
          // decoded holds three stretches of full_words: the first row, the second row if there is
          // one, and the missing calls. Each is then packed down to the n kept samples.
          uint64_t* full = decoded.data();
          decode_marker(block, samples, table, full, b != nullptr ? full + full_words : nullptr,
                        full + 2 * full_words);
          gather_bits(full, layout.kept.data(), n, a);
          if (b != nullptr) gather_bits(full + full_words, layout.kept.data(), n, b);
          gather_bits(full + 2 * full_words, layout.kept.data(), n, missing.data());
        }
        if (per_marker > decoded_count) {
          std::copy(missing.begin(), missing.end(), marker_rows[decoded_count]);
        }
        for (int k = 0; k < per_marker; ++k) {
          std::fill(marker_rows[k] + words, marker_rows[k] + rows.words_per_row, uint64_t{0});
        }
        int64_t missed = 0;
        for (int64_t w = 0; w < words; ++w) {
          missed += __builtin_popcountll(missing[static_cast<std::size_t>(w)]);
        }
        if (missed == 0) continue;
        outcome.missing += missed;
        if (layout.missing == MissingGenotypes::drop_marker) {
          dropped[static_cast<std::size_t>(marker)] = 1;
        } else if (layout.missing == MissingGenotypes::error) {
          // missed is above 0, so a set bit exists and the search ends. Samples run from the
          // highest bit down: in word 1, a first set bit with 3 zeros before it is kept sample 64
          // + 3 = 67.
          int64_t w = 0;
          while (missing[static_cast<std::size_t>(w)] == 0) ++w;
          const int64_t j =
              w * kBitsPerWord + __builtin_clzll(missing[static_cast<std::size_t>(w)]);
          outcome.first_missing_marker = order[static_cast<std::size_t>(marker)];
          outcome.first_missing_sample = layout.kept[static_cast<std::size_t>(j)];
          return;
        }
      }
      // fetch_add returns the sum before this window, so want is added again to get the progress
      // of all parts together.
      const int64_t done = bytes_done.fetch_add(want) + want;
      if (ticker != nullptr) ticker->tick(done);
    }
  } catch (const std::bad_alloc&) {
    outcome.out_of_memory = true;
  }
}

}  // namespace

std::string BedGenotypes::fill(FeatureMatrix& rows, int64_t first, int64_t feature_total) {
  const BedLayout& layout = layout_;
  const auto marker_count = static_cast<int64_t>(layout.markers.size());
  const int per_marker = rows_per_marker(layout.encoding, layout.missing);
  (void)feature_total;  // layout.read.size() * per_marker
  dropped_.assign(layout.read.size(), 0);
  missing_genotypes_ = 0;
  if (rows.feature_count == 0) return {};
  // The markers that hold the block's features, in parts at once.
  const int64_t first_marker = first / per_marker;
  // Rounded up, so a marker only partly in the block is included: with 2 rows a marker, features 3
  // to 6 lie in markers 1 to 3, and end_marker is (3 + 4 + 1) / 2 = 4.
  const int64_t end_marker = (first + rows.feature_count + per_marker - 1) / per_marker;
  const int64_t markers = end_marker - first_marker;
  const auto samples = static_cast<int64_t>(layout.samples.size());
  const int64_t bytes = markers * ((samples + 3) / 4);
  // Given enough markers, 10 MiB of blocks on 8 threads make 10 / 4 = 2 parts; less than 4 MiB
  // stays in one.
  const int64_t parts =
      std::max<int64_t>(1, std::min<int64_t>({threads_, markers, bytes / kLeastPartBytes}));
  std::vector<PartOutcome> outcomes(static_cast<std::size_t>(parts));
  std::atomic<int64_t> bytes_done{0};
  PartReader reader{layout, rows, first, dropped_, bytes_done};
  run_parts(parts, [&](int64_t part) {
    // One part's end is the next one's start, so no marker is skipped or read twice: 10 markers in
    // 3 parts split at 3 and 6. Only part 0 gets the ticker, which is therefore not called from
    // two parts at once.
    reader.read(first_marker + markers * part / parts, first_marker + markers * (part + 1) / parts,
                outcomes[static_cast<std::size_t>(part)], part == 0 ? &ticker_ : nullptr);
  });
  // The parts in marker order: the first fault of the earliest part is the
  // first of the file.
  for (const PartOutcome& outcome : outcomes) missing_genotypes_ += outcome.missing;
  // A part stops at its first fault, so at most one of these is set in an outcome.
  for (const PartOutcome& outcome : outcomes) {
    if (outcome.out_of_memory) throw std::bad_alloc();
    if (outcome.read_error != 0) return cannot_read_message(layout.bed_path, outcome.read_error);
    if (outcome.short_at >= 0) {
      return file_message(layout.bed_path, "ended at byte " + std::to_string(outcome.short_at) +
                                               " while it was read");
    }
    if (outcome.first_missing_marker >= 0) {
      const int64_t marker = outcome.first_missing_marker;
      const int64_t sample = outcome.first_missing_sample;
      return file_message(layout.bed_path,
                          "marker " + layout.markers[static_cast<std::size_t>(marker)] + " (" +
                              std::to_string(marker + 1) + " of " + std::to_string(marker_count) +
                              "), sample " + layout.samples[static_cast<std::size_t>(sample)] +
                              " (" + std::to_string(sample + 1) + " of " + std::to_string(samples) +
                              "): the genotype is missing");
    }
  }
  return {};
}

}  // namespace mrmr::detail
