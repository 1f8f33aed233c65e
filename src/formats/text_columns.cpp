/*
 * Turns the columns of a parsed delimited text into features once every part has been read.
 * finish_columns merges the parts' flags and returns early when the bits already read can stand as
 * the dataset. Otherwise it runs finish_one on the columns in parallel, gathers the outcomes in
 * column order on the calling thread, and packs the kept columns in a second parallel pass. A
 * column is settled from its bits, its texts or its numbers, depending on what the parts saw in
 * it. No part may still be writing cells by then, since find and release take no lock.
 */
#include "formats/text_columns.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "estimate/bit_rows.h"
#include "estimate/feature_levels.h"
#include "files/messages.h"
#include "formats/column_bins.h"
#include "formats/csv_fields.h"
#include "threads/parallel_parts.h"

namespace mrmr::detail {

// Makes a feature's row under the lock, so that two parts asking for the same feature share one
// array. The array starts uninitialised: a cell must be written before it is read. The pointer
// stays good after the lock is gone, because rows_ is never resized, until release frees the row.
uint64_t* ColumnCells::get(int64_t feature) {
  const std::lock_guard<std::mutex> lock(mutex_);
  auto& row = rows_[static_cast<std::size_t>(feature)];
  if (!row) row.reset(new uint64_t[static_cast<std::size_t>(samples_)]);
  return row.get();
}

namespace {

using mrmr::BinnedColumn;
using mrmr::ColumnKind;
using mrmr::MissingValues;

// All exponent bits set means infinity or NaN, which no number cell is. 1.0 is
// 0x3FF0'0000'0000'0000 and passes; kMissingCell and any kTextCell have all those bits set and
// fail.
bool is_number_cell(uint64_t cell) {
  return (cell & 0x7FF0'0000'0000'0000) != 0x7FF0'0000'0000'0000;
}

// One feature's outcome.
struct Finished {
  // Its codes are indexed by sample as read, unlabelled samples included. They stay empty when
  // from_bits is set.
  BinnedColumn binned;
  bool from_bits = false;  // binary, its values still in the bits read
  bool kept = true;
  bool dropped = false;  // for its missing values
  bool row_names = false;
  std::vector<std::string> level_texts;  // of a column of texts
  // Empty on success; otherwise a message without path or column, which finish_columns puts in
  // front.
  std::string problem;
};

// The texts of a column of texts, numbers among them by their text.
class ColumnTexts {
 public:
  // Holds only views: the parts and the cells must outlive it, so finish_one releases the cells
  // last.
  ColumnTexts(std::span<const PartColumns* const> parts, int64_t feature, const uint64_t* cells)
      : parts_(parts), feature_(feature), cells_(cells) {}

  bool missing(int64_t s) const { return cells_[s] == kMissingCell; }
  // The text of sample s's cell, which is not missing (a number's shortest
  // text).
  std::string text(int64_t s, std::size_t part) const {
    const uint64_t cell = cells_[s];
    if (is_number_cell(cell)) return number_text(std::bit_cast<double>(cell));
    // A text's id counts within one part's texts of this feature, so `part` must be the part that
    // holds s. The same text can have different ids in two parts, which is why columns are
    // compared by text and not by cell.
    const auto found = parts_[part]->texts.find(feature_);
    return found->second.texts()[static_cast<std::size_t>(cell & 0xFFFF'FFFF)];
  }
  // visit(s, part) for every sample.
  template <typename Visit>
  void each(Visit visit) const {
    for (std::size_t p = 0; p < parts_.size(); ++p) {
      for (int64_t s = parts_[p]->first_sample; s < parts_[p]->end_sample; ++s) visit(s, p);
    }
  }

 private:
  std::span<const PartColumns* const> parts_;
  int64_t feature_;
  const uint64_t* cells_;
};

// A column of texts: each distinct text a level, in byte-wise order.
std::string code_texts(const ColumnTexts& texts, int64_t samples, MissingValues missing,
                       BinnedColumn& out, std::vector<std::string>& levels) {
  out.kind = ColumnKind::categorical;
  texts.each([&](int64_t s, std::size_t p) {
    if (texts.missing(s)) {
      ++out.missing;
    } else {
      levels.push_back(texts.text(s, p));
    }
  });
  // Missing cells will be coded as the text "0", so it has to be a level even if no cell holds it;
  // unique removes it again if one does.
  if (out.missing > 0 && missing == MissingValues::zero) levels.emplace_back("0");
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  const auto named = static_cast<int64_t>(levels.size());
  // A level for missing values has no text and comes after the named ones: three texts take codes
  // 0 to 2, and missing is 3.
  out.missing_level = out.missing > 0 && missing == MissingValues::level;
  if (named + (out.missing_level ? 1 : 0) > mrmr::kMaxFeatureLevels) {
    return too_many_levels(named) + (out.missing_level ? ", and missing values would be one more"
                                                       : "; leave the column out with --features");
  }
  out.levels = static_cast<int32_t>(std::max<int64_t>(1, named + (out.missing_level ? 1 : 0)));
  out.codes.resize(static_cast<std::size_t>(samples));
  // Under MissingValues::zero the list holds "0", so this is its exact index: levels "-1", "0",
  // "a" give 1. Otherwise it is just an insertion point.
  const auto zero =
      static_cast<uint8_t>(std::lower_bound(levels.begin(), levels.end(), "0") - levels.begin());
  texts.each([&](int64_t s, std::size_t p) {
    uint8_t code = 0;
    if (!texts.missing(s)) {
      // The text was put into levels by the first pass, so the search finds an exact match.
      code = static_cast<uint8_t>(std::lower_bound(levels.begin(), levels.end(), texts.text(s, p)) -
                                  levels.begin());
    } else {
      code = out.missing_level ? static_cast<uint8_t>(named) : zero;
    }
    out.codes[static_cast<std::size_t>(s)] = code;
  });
  return {};
}

// Compares the texts as text() gives them, so cells 1 and 1.0 count as equal. One missing value is
// enough for the answer false.
bool all_distinct(const ColumnTexts& texts, int64_t samples) {
  std::vector<std::string> all;
  all.reserve(static_cast<std::size_t>(samples));
  bool missing = false;
  texts.each([&](int64_t s, std::size_t p) {
    if (texts.missing(s)) {
      missing = true;
    } else {
      all.push_back(texts.text(s, p));
    }
  });
  std::sort(all.begin(), all.end());
  return !missing && std::adjacent_find(all.begin(), all.end()) == all.end();
}

// The cells of a feature made whole: the samples of parts that held none
// from their bits.
void complete_cells(const Dataset& read, std::span<const PartColumns* const> parts, int64_t feature,
                    uint64_t* cells) {
  const uint64_t* row = read.features.row(feature);
  for (const PartColumns* part : parts) {
    // A part that holds cells must have filled them for all its samples; nothing is filled in for
    // it here. In the other parts the bits are the values, so they become the numbers 1 and 0.
    if ((part->flags[static_cast<std::size_t>(feature)] & kCellsHeld) != 0) continue;
    for (int64_t s = part->first_sample; s < part->end_sample; ++s) {
      cells[s] = number_cell(sample_value(row, s) ? 1.0 : 0.0);
    }
  }
}

// Settles one column; flags is the union over all parts. It touches only this feature's row of
// cells and its own `out`, which lets columns run at the same time, and it frees the cells as soon
// as they are used up.
void finish_one(const Dataset& read, std::span<const PartColumns* const> parts, ColumnCells& cells,
                const ColumnPlan& plan, uint8_t flags, const mrmr::CsvOptions& options,
                int64_t feature, Finished& out) {
  const int64_t n = read.sample_count;
  const bool has_missing = (flags & kHasMissing) != 0;
  // Tested first, so a column of row names with a missing value counts as dropped and not as row
  // names.
  if (has_missing && options.missing == MissingValues::drop_feature) {
    out.kept = false;
    out.dropped = true;
    cells.release(feature);
    return;
  }
  uint64_t* held = cells.find(feature);
  // No part needed cells, so the bits are the whole column. It has two levels even if one value
  // never occurs.
  if (held == nullptr) {
    out.from_bits = true;
    out.binned.kind = ColumnKind::binary;
    out.binned.levels = 2;
    return;
  }
  complete_cells(read, parts, feature, held);
  const ColumnTexts texts(parts, feature, held);
  if (plan.row_names && all_distinct(texts, n)) {
    out.kept = false;
    out.row_names = true;
  } else if ((flags & kHasText) != 0) {
    // One text in any part makes the whole column texts, its numbers included.
    out.problem = code_texts(texts, n, options.missing, out.binned, out.level_texts);
  } else {
    std::vector<double> values(static_cast<std::size_t>(n));
    for (int64_t s = 0; s < n; ++s) {
      values[static_cast<std::size_t>(s)] =
          held[s] == kMissingCell ? std::nan("") : std::bit_cast<double>(held[s]);
    }
    // The second argument is true when no part saw a number written other than as an integer.
    out.problem = bin_values(values, (flags & kHasReal) == 0, plan.forced, options.bins,
                             options.missing, out.binned);
    // The hint depends on the wording of the message from bin_values: one that contains "one more"
    // goes without it. Keep the two in step.
    if (!out.problem.empty() && out.binned.kind == ColumnKind::categorical &&
        out.problem.find("one more") == std::string::npos) {
      out.problem += "; cut it into bins with --measured, or leave it out with --features";
    }
  }
  cells.release(feature);
}

// Splits [0, count) into as many runs as threads, each run(begin, end).
template <typename Run>
void in_runs(int64_t count, int32_t threads, Run run) {
  // 10 columns on 4 threads give the bounds 0, 2, 5, 7, 10. A count of 0 still makes one run,
  // which is empty.
  const int64_t parts = std::max<int64_t>(1, std::min<int64_t>(threads, count));
  run_parts(parts, [&](int64_t part) { run(count * part / parts, count * (part + 1) / parts); });
}

}  // namespace

std::string finish_columns(const std::string& path, Dataset& read,
                           std::span<const PartColumns* const> parts, ColumnCells& cells,
                           std::span<const ColumnPlan> plans, const mrmr::CsvOptions& options,
                           int32_t threads, std::vector<std::string>& names, Dataset& out,
                           bool& rebuilt, mrmr::ReadReport& report) {
  const int64_t n = read.sample_count;
  const int64_t m = read.feature_count;
  std::vector<uint8_t> flags(static_cast<std::size_t>(m), 0);
  for (const PartColumns* part : parts) {
    for (std::size_t f = 0; f < flags.size(); ++f) flags[f] |= part->flags[f];
    report.missing_values += part->missing_values;
  }
  std::vector<int64_t> kept_samples;
  for (int64_t s = 0; s < n; ++s) {
    if (read.labels.get()[s] >= 0) kept_samples.push_back(s);
  }
  report.samples_without_label = n - static_cast<int64_t>(kept_samples.size());
  const bool drop = options.missing == MissingValues::drop_feature;
  // A missing value alone does not rule out keeping the bits, unless such features are to be
  // dropped.
  const bool plain = std::none_of(flags.begin(), flags.end(), [drop](uint8_t f) {
    return (f & kCellsHeld) != 0 || (drop && (f & kHasMissing) != 0);
  });
  rebuilt = false;
  // `out` and `names` are untouched on this path, and no entry is added to report.feature_levels.
  if (plain && report.samples_without_label == 0) {
    report.binary_features = m;
    return {};
  }
  if (kept_samples.empty()) return file_message(path, "has no sample with a label");

  // Sized before the threads start, so each writes its own elements and nothing moves.
  std::vector<Finished> finished(static_cast<std::size_t>(m));
  in_runs(m, threads, [&](int64_t begin, int64_t end) {
    for (int64_t f = begin; f < end; ++f) {
      const auto i = static_cast<std::size_t>(f);
      finish_one(read, parts, cells, plans[i], flags[i], options, f, finished[i]);
    }
  });
  std::vector<int64_t> kept;
  std::vector<uint16_t> level_counts;
  std::vector<std::string> kept_names;
  for (int64_t f = 0; f < m; ++f) {
    Finished& one = finished[static_cast<std::size_t>(f)];
    // Going in column order makes the reported problem that of the first bad column, whatever the
    // number of threads.
    if (!one.problem.empty()) {
      return file_message(path, plans[static_cast<std::size_t>(f)].text + ": " + one.problem);
    }
    report.dropped_features += one.dropped ? 1 : 0;
    report.row_names_skipped = report.row_names_skipped || one.row_names;
    if (!one.kept) continue;
    if (!one.from_bits && (one.binned.kind != ColumnKind::binary || one.binned.missing_level)) {
      mrmr::FeatureLevels levels;
      // The index among the kept features, taken before the push below: column 5 with two columns
      // skipped before it becomes feature 3.
      levels.feature = static_cast<int64_t>(kept.size());
      levels.kind = one.binned.kind;
      levels.levels = one.binned.levels;
      levels.cut_points = std::move(one.binned.cut_points);
      levels.level_names = std::move(one.level_texts);
      // A column of numbers has no texts, so its levels are named by their values.
      if (levels.kind != ColumnKind::measured && levels.level_names.empty()) {
        for (const double value : one.binned.level_values) {
          levels.level_names.push_back(number_text(value));
        }
      }
      levels.missing_level = one.binned.missing_level;
      report.feature_levels.push_back(std::move(levels));
    }
    kept.push_back(f);
    level_counts.push_back(static_cast<uint16_t>(one.binned.levels));
    // names is taken apart here and replaced as a whole at the end; do not read it in between.
    kept_names.push_back(std::move(names[static_cast<std::size_t>(f)]));
    switch (one.binned.kind) {
      case ColumnKind::binary:
        ++report.binary_features;
        break;
      case ColumnKind::categorical:
        ++report.categorical_features;
        break;
      case ColumnKind::measured:
        ++report.measured_features;
        break;
    }
  }
  if (kept.empty()) {
    return file_message(path, report.row_names_skipped
                                  ? "has no feature column beside its row names"
                                  : "has no feature left: each has missing values");
  }
  const auto samples = static_cast<int64_t>(kept_samples.size());
  if (!allocate_leveled_dataset(out, samples, level_counts)) throw std::bad_alloc();
  for (int64_t s = 0; s < samples; ++s) {
    out.labels.get()[s] = read.labels.get()[kept_samples[static_cast<std::size_t>(s)]];
  }
  in_runs(static_cast<int64_t>(kept.size()), threads, [&](int64_t begin, int64_t end) {
    std::vector<uint8_t> codes(static_cast<std::size_t>(samples));
    for (int64_t k = begin; k < end; ++k) {
      const int64_t f = kept[static_cast<std::size_t>(k)];
      const Finished& one = finished[static_cast<std::size_t>(f)];
      // Columns taken from bits are still read from `read`, so it must stay intact until this pass
      // is over.
      const uint64_t* row = read.features.row(f);
      for (int64_t s = 0; s < samples; ++s) {
        const int64_t from = kept_samples[static_cast<std::size_t>(s)];
        // Closes the gaps of unlabelled samples: with samples 0, 2 and 3 kept, codes[1] comes from
        // sample 2.
        codes[static_cast<std::size_t>(s)] =
            one.from_bits ? static_cast<uint8_t>(sample_value(row, from) ? 1 : 0)
                          : one.binned.codes[static_cast<std::size_t>(from)];
      }
      store_feature_codes(out, k, codes.data());
    }
  });
  names = std::move(kept_names);
  rebuilt = true;
  return {};
}

}  // namespace mrmr::detail
