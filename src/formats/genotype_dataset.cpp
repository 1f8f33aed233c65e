/*
 * Builds the dataset of a genotype read. phenotype_classes picks the samples that have a phenotype
 * and gives each a class id; genotype_dataset then reads the markers for those samples. Two-level
 * features are read in one fill straight into their final rows, and dropped markers are squeezed
 * out afterwards. Features of more levels pass through rounds of scratch bit rows and are stored
 * from one value per sample. Both ways end in finish_dataset, which writes the labels and moves
 * everything into the result, so a failed read leaves the result as it was.
 */
#include "formats/genotype_dataset.h"

#include <algorithm>
#include <cstring>

#include "estimate/feature_levels.h"
#include "files/messages.h"
#include "formats/bed_counts.h"
#include "mrmr/limits.h"
#include "threads/parallel_parts.h"

namespace mrmr::detail {

// kept and ids grow in step: ids[j] is the class id of sample kept[j], in ascending sample order.
// Both must be empty on entry, because the count of samples without a phenotype is taken from the
// size of kept. A return for too many classes leaves them partly filled.
mrmr::Status phenotype_classes(const std::vector<std::string>& phenotypes,
                               const std::vector<int64_t>& lines, const std::string& pheno_path,
                               const std::vector<char>* selected, PhenotypeClasses& classes,
                               mrmr::ReadReport& report) {
  const auto total = static_cast<int64_t>(phenotypes.size());
  int64_t considered = 0;
  for (int64_t s = 0; s < total; ++s) {
    if (selected != nullptr && (*selected)[static_cast<std::size_t>(s)] == 0) continue;
    ++considered;
    const std::string& text = phenotypes[static_cast<std::size_t>(s)];
    if (text.empty()) continue;
    const int32_t id = classes.texts.id(text, static_cast<int32_t>(mrmr::kMaxClasses));
    if (id < 0) {
      return bad_input_status(line_message(
          pheno_path, lines[static_cast<std::size_t>(s)],
          "the phenotype " + text + " is one more than the " + std::to_string(mrmr::kMaxClasses) +
              " distinct phenotypes allowed"));
    }
    classes.kept.push_back(static_cast<int32_t>(s));
    classes.ids.push_back(id);
  }
  // Samples excluded by `selected` are not counted as lacking a phenotype: of 10 samples with 3
  // excluded and 5 kept, 7 - 5 = 2 are reported.
  report.samples_without_phenotype = considered - static_cast<int64_t>(classes.kept.size());
  if (classes.kept.empty()) {
    return bad_input_status(
        file_message(pheno_path, "no sample has a phenotype (0, -9 and NA are missing)"));
  }
  return {};
}

namespace {

// The names of the features of the markers kept (NAME, or NAME:het and
// NAME:hom), taken from `markers`, and their variants' facts.
std::vector<std::string> kept_names(const BedLayout& layout, const std::vector<int64_t>& kept,
                                    std::vector<std::string>& markers,
                                    const std::vector<mrmr::VariantFacts>& variants,
                                    mrmr::ReadReport& report) {
  std::vector<std::string> names;
  const int per_marker = features_per_marker(layout.encoding);
  const bool two = per_marker == 2;
  report.variants.clear();
  for (const int64_t marker : kept) {
    // `marker` is a position in layout.read, while m is the index in the full marker list, which
    // is how names and variants are stored.
    const auto m = static_cast<std::size_t>(layout.read[static_cast<std::size_t>(marker)]);
    // The facts are repeated for each feature of the marker, so that report.variants lines up with
    // the names returned.
    report.variants.insert(report.variants.end(), static_cast<std::size_t>(per_marker),
                           variants[m]);
    std::string& name = markers[m];
    if (two) {
      names.push_back(name + ":het");
      names.push_back(name + ":hom");
    } else {
      // The name is moved out, so `markers` cannot supply it a second time.
      names.push_back(std::move(name));
    }
  }
  return names;
}

// The classes as the labels of `read`, and the whole of it into out.
void finish_dataset(Dataset& read, const PhenotypeClasses& classes, std::vector<std::string> names,
                    ProgressTicker& ticker, ReadResult& out) {
  std::vector<int64_t> values;
  std::vector<std::vector<int16_t>> codes;
  code_label_texts({&classes.texts}, values, codes);
  const auto n = static_cast<int64_t>(classes.kept.size());
  for (int64_t j = 0; j < n; ++j) {
    // Two steps lead to a label: the sample's id selects a distinct phenotype text, and codes[0]
    // gives the class code of that text.
    read.labels[static_cast<std::size_t>(j)] =
        codes[0][static_cast<std::size_t>(classes.ids[static_cast<std::size_t>(j)])];
  }
  ticker.finish();
  out = {std::move(read), std::move(values), std::move(names)};
}

mrmr::Status none_left(const BedLayout& layout) {
  return bad_input_status(
      file_message(layout.bed_path, "every marker has a missing genotype, so none is left"));
}

// The binary features: the rows of every marker read at once, those of the
// dropped markers then moved out.
mrmr::Status binary_dataset(const BedLayout& layout, int32_t threads, ProgressTicker& ticker,
                            std::vector<std::string>& markers,
                            const std::vector<mrmr::VariantFacts>& variants,
                            const PhenotypeClasses& classes, ReadResult& out,
                            mrmr::ReadReport& report) {
  const auto marker_count = static_cast<int64_t>(layout.read.size());
  const int per_marker = features_per_marker(layout.encoding);
  Dataset read;
  const auto n = static_cast<int64_t>(classes.kept.size());
  // Room is taken for every marker, since the dropped ones are known only after the fill.
  if (!allocate_dataset(read, n, marker_count * per_marker)) return out_of_memory_status();
  BedGenotypes genotypes(layout, threads, ticker);
  std::string error = genotypes.fill(read.features, 0, marker_count * per_marker);
  // Taken before the error check, so the report holds the count even when the fill fails.
  report.missing_genotypes = genotypes.missing_genotypes();
  if (!error.empty()) return bad_input_status(std::move(error));
  const std::vector<char>& dropped = genotypes.dropped();

  // The markers kept, their rows moved up over the dropped ones.
  std::vector<int64_t> kept;
  int64_t next_row = 0;
  FeatureMatrix& matrix = read.features;
  for (int64_t marker = 0; marker < marker_count; ++marker) {
    if (dropped[static_cast<std::size_t>(marker)] != 0) {
      ++report.dropped_markers;
      continue;
    }
    for (int k = 0; k < per_marker; ++k) {
      const int64_t row = marker * per_marker + k;
      // next_row never passes row, so a copy overwrites only a dropped row or one already moved
      // up. With two features a marker and marker 1 dropped, rows 4 and 5 of marker 2 move to rows
      // 2 and 3.
      if (row != next_row) {
        std::memcpy(matrix.row(next_row), matrix.row(row),
                    static_cast<std::size_t>(matrix.words_per_row) * sizeof(uint64_t));
      }
      ++next_row;
    }
    kept.push_back(marker);
  }
  if (next_row == 0) return none_left(layout);
  // The dataset and its matrix each hold a feature count, and both must shrink; the rows beyond
  // stay allocated with stale bits.
  read.feature_count = next_row;
  matrix.feature_count = next_row;
  finish_dataset(read, classes, kept_names(layout, kept, markers, variants, report), ticker, out);
  return {};
}

// Markers whose blocks are decoded at once into the rows of a leveled read:
// enough bytes of the file for every thread (BedGenotypes' parts).
constexpr int64_t kLeveledBytesPerThread = int64_t{4} << 20;

// Features of several levels: the markers read in rounds into bit rows, each
// feature then stored from its values.
mrmr::Status leveled_dataset(const BedLayout& layout, int32_t threads, ProgressTicker& ticker,
                             std::vector<std::string>& markers,
                             const std::vector<mrmr::VariantFacts>& variants,
                             const PhenotypeClasses& classes, ReadResult& out,
                             mrmr::ReadReport& report) {
  const auto n = static_cast<int64_t>(classes.kept.size());
  // Positions in layout.read, not marker indices of the file; without dropping, all of them stay.
  std::vector<int64_t> kept(layout.read.size());
  for (std::size_t m = 0; m < kept.size(); ++m) kept[m] = static_cast<int64_t>(m);
  // Only the additive encoding gets here with drop_marker, as any other encoding is leveled only
  // when a missing call is a level.
  if (layout.missing == mrmr::MissingGenotypes::drop_marker) {
    // The markers with a missing call among the kept samples, counted first,
    // so that the features are known before they are stored.
    FilterSelection selection;
    // The selections are flags over all samples and all markers of the layout, so the index lists
    // are spread into them. counts is likewise indexed by the marker's place in the full list.
    selection.samples.assign(layout.samples.size(), 0);
    for (const int32_t s : layout.kept) selection.samples[static_cast<std::size_t>(s)] = 1;
    selection.variants.assign(layout.markers.size(), 0);
    for (const int64_t v : layout.read) selection.variants[static_cast<std::size_t>(v)] = 1;
    std::vector<VariantCounts> counts;
    std::string error = count_bed_genotypes(
        layout.bed_path, layout.fd, static_cast<int64_t>(layout.samples.size()), selection,
        selection.samples, layout.stop, nullptr, &counts);
    if (!error.empty()) return bad_input_status(std::move(error));
    kept.clear();
    for (std::size_t m = 0; m < layout.read.size(); ++m) {
      const int64_t missed = counts[static_cast<std::size_t>(layout.read[m])].missing;
      // Calls in markers about to be dropped are included, so the total covers every marker asked
      // for.
      report.missing_genotypes += missed;
      if (missed == 0) kept.push_back(static_cast<int64_t>(m));
    }
    report.dropped_markers = static_cast<int64_t>(layout.read.size() - kept.size());
    // This must return before the rounds are sized, because std::clamp needs marker_count to be at
    // least 1.
    if (kept.empty()) return none_left(layout);
  }
  std::vector<int64_t> read_markers(kept.size());
  for (std::size_t m = 0; m < kept.size(); ++m) {
    read_markers[m] = layout.read[static_cast<std::size_t>(kept[m])];
  }
  // The same layout with only the surviving markers, so the fills below number their rows without
  // gaps.
  const BedLayout survivors{layout.bed_path, layout.fd,       layout.markers,
                            layout.samples,  layout.kept,     read_markers,
                            layout.encoding, layout.missing,  layout.stop};
  const int per_marker = features_per_marker(layout.encoding);
  const int rows_each = rows_per_marker(layout.encoding, layout.missing);
  const auto marker_count = static_cast<int64_t>(read_markers.size());
  const std::vector<uint16_t> levels(
      static_cast<std::size_t>(marker_count * per_marker),
      static_cast<uint16_t>(genotype_levels(layout.encoding, layout.missing)));
  Dataset read;
  if (!allocate_leveled_dataset(read, n, levels)) return out_of_memory_status();

  const int64_t block_bytes = (static_cast<int64_t>(layout.samples.size()) + 3) / 4;
  // A block covers all samples of the file, not just the kept ones. With 8 threads and 100000
  // samples it has 25000 bytes, so a round takes 33554432 / 25000 = 1342 markers, or marker_count
  // if that is smaller.
  const int64_t round_markers = std::clamp<int64_t>(
      std::max<int32_t>(threads, 1) * kLeveledBytesPerThread / block_bytes, 1, marker_count);
  Dataset round;
  if (!allocate_dataset(round, n, round_markers * rows_each)) return out_of_memory_status();
  BedGenotypes genotypes(survivors, threads, ticker);
  const int64_t parts = std::max<int32_t>(threads, 1);
  std::vector<std::vector<uint8_t>> codes(static_cast<std::size_t>(parts));
  for (int64_t first = 0; first < marker_count; first += round_markers) {
    const int64_t count = std::min(round_markers, marker_count - first);
    // The last round may be shorter, so the scratch matrix is told how many of its rows are in
    // use.
    round.features.feature_count = count * rows_each;
    // Here fill counts decoded rows rather than final features: additive with missing as a level
    // has 3 rows a marker but makes one feature.
    std::string error =
        genotypes.fill(round.features, first * rows_each, marker_count * rows_each);
    // With drop_marker the counting pass has already reported the missing calls; otherwise they
    // are summed over the rounds.
    if (layout.missing != mrmr::MissingGenotypes::drop_marker) {
      report.missing_genotypes += genotypes.missing_genotypes();
    }
    if (!error.empty()) return bad_input_status(std::move(error));
    // There are never more parts than markers, so none is idle. Each part has its own value
    // buffer, which stays allocated between rounds.
    run_parts(std::min(parts, count), [&](int64_t part) {
      std::vector<uint8_t>& values = codes[static_cast<std::size_t>(part)];
      values.resize(static_cast<std::size_t>(n));
      const int64_t used = std::min(parts, count);
      // These bounds split the round without gap or overlap: 10 markers in 4 parts give 0-1, 2-4,
      // 5-6 and 7-9. No two parts therefore store the same feature.
      for (int64_t m = count * part / used; m < count * (part + 1) / used; ++m) {
        // Three is the most a marker can have: two decoded rows and the missing row.
        const uint64_t* rows[3] = {};
        for (int k = 0; k < rows_each; ++k) rows[k] = round.features.row(m * rows_each + k);
        for (int k = 0; k < per_marker; ++k) {
          marker_codes(layout.encoding, layout.missing, rows, k, n, values.data());
          // `first + m` counts surviving markers, the same order in which kept_names lists the
          // names.
          store_feature_codes(read, (first + m) * per_marker + k, values.data());
        }
      }
    });
  }
  finish_dataset(read, classes, kept_names(layout, kept, markers, variants, report), ticker, out);
  return {};
}

}  // namespace

// layout.kept and classes.kept must name the same samples in the same order: the features follow
// the first and the labels the second.
mrmr::Status genotype_dataset(const BedLayout& layout, int32_t threads, ProgressTicker& ticker,
                              std::vector<std::string>& markers,
                              const std::vector<mrmr::VariantFacts>& variants,
                              const PhenotypeClasses& classes, ReadResult& out,
                              mrmr::ReadReport& report) {
  if (leveled_genotypes(layout.encoding, layout.missing)) {
    return leveled_dataset(layout, threads, ticker, markers, variants, classes, out, report);
  }
  return binary_dataset(layout, threads, ticker, markers, variants, classes, out, report);
}

}  // namespace mrmr::detail
