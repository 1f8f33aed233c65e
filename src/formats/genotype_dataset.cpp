#include "formats/genotype_dataset.h"

#include <cstring>

#include "files/messages.h"
#include "mrmr/limits.h"

namespace mrmr::detail {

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
  report.samples_without_phenotype = considered - static_cast<int64_t>(classes.kept.size());
  if (classes.kept.empty()) {
    return bad_input_status(
        file_message(pheno_path, "no sample has a phenotype (0, -9 and NA are missing)"));
  }
  return {};
}

mrmr::Status genotype_dataset(const BedLayout& layout, int32_t threads, ProgressTicker& ticker,
                              std::vector<std::string>& markers, const PhenotypeClasses& classes,
                              ReadResult& out, mrmr::ReadReport& report) {
  const auto marker_count = static_cast<int64_t>(layout.read.size());
  const int per_marker = features_per_marker(layout.encoding);
  Dataset read;
  const auto n = static_cast<int64_t>(classes.kept.size());
  if (!allocate_dataset(read, n, marker_count * per_marker)) return out_of_memory_status();
  BedGenotypes genotypes(layout, threads, ticker);
  std::string error = genotypes.fill(read.features, 0, marker_count * per_marker);
  report.missing_genotypes = genotypes.missing_genotypes();
  if (!error.empty()) return bad_input_status(std::move(error));
  const std::vector<char>& dropped = genotypes.dropped();

  // The markers kept, their rows moved up over the dropped ones.
  std::vector<std::string> names;
  int64_t next_row = 0;
  FeatureMatrix& matrix = read.features;
  for (int64_t marker = 0; marker < marker_count; ++marker) {
    if (dropped[static_cast<std::size_t>(marker)] != 0) {
      ++report.dropped_markers;
      continue;
    }
    for (int k = 0; k < per_marker; ++k) {
      const int64_t row = marker * per_marker + k;
      if (row != next_row) {
        std::memcpy(matrix.row(next_row), matrix.row(row),
                    static_cast<std::size_t>(matrix.words_per_row) * sizeof(uint64_t));
      }
      ++next_row;
    }
    std::string& name =
        markers[static_cast<std::size_t>(layout.read[static_cast<std::size_t>(marker)])];
    if (per_marker == 2) {
      names.push_back(name + ":het");
      names.push_back(name + ":hom");
    } else {
      names.push_back(std::move(name));
    }
  }
  if (next_row == 0) {
    return bad_input_status(
        file_message(layout.bed_path, "every marker has a missing genotype, so none is left"));
  }
  read.feature_count = next_row;
  matrix.feature_count = next_row;

  std::vector<int64_t> values;
  std::vector<std::vector<int16_t>> codes;
  code_label_texts({&classes.texts}, values, codes);
  for (int64_t j = 0; j < n; ++j) {
    read.labels[static_cast<std::size_t>(j)] =
        codes[0][static_cast<std::size_t>(classes.ids[static_cast<std::size_t>(j)])];
  }
  ticker.finish();
  out = {std::move(read), std::move(values), std::move(names)};
  return {};
}

}  // namespace mrmr::detail
