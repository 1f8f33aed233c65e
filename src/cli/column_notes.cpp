#include "cli/column_notes.h"

#include <algorithm>
#include <charconv>

#include "files/messages.h"

namespace mrmr_cli {

namespace {

using mrmr::detail::file_message;

// "cut into 5 equal-frequency bins" and the like.
std::string binning_text(const mrmr::BinOptions& bins) {
  switch (bins.discretize) {
    case mrmr::Discretize::quantile:
      return "cut into " + std::to_string(bins.bins) + " equal-frequency bins";
    case mrmr::Discretize::uniform:
      return "cut into " + std::to_string(bins.bins) + " equal-width bins";
    case mrmr::Discretize::sigma:
      break;
  }
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, bins.sigma).ptr;
  const std::string sigma(text, end);
  return "cut into 3 levels at " + sigma + " standard deviation" + (sigma == "1" ? "" : "s") +
         " from the mean";
}

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace

std::string counted(int64_t count, const std::string& thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string label_note(const mrmr::ReadReport& report, const mrmr::Dataset& dataset) {
  std::vector<int64_t> sizes(dataset.classes().size(), 0);
  for (const int16_t code : dataset.label_codes()) ++sizes[static_cast<std::size_t>(code)];
  std::string text = "label: column " + std::to_string(report.label_column) + " (" +
                     report.label_name + "): " + std::to_string(sizes.size()) +
                     (sizes.size() == 1 ? " class, " : " classes, ");
  if (sizes.size() <= 4) {
    std::vector<std::string> counts;
    for (const int64_t size : sizes) counts.push_back(std::to_string(size));
    return text + listed(counts) + (sizes.size() == 1 && sizes[0] == 1 ? " sample" : " samples");
  }
  const auto [least, most] = std::minmax_element(sizes.begin(), sizes.end());
  if (*least == *most) return text + std::to_string(*least) + " samples each";
  return text + std::to_string(*least) + " to " + std::to_string(*most) + " samples each";
}

std::vector<std::string> column_notes(const std::string& path, const mrmr::ReadReport& report,
                                      const mrmr::CsvOptions& options,
                                      const mrmr::Dataset& dataset) {
  std::vector<std::string> notes;
  if (report.row_names_skipped) {
    notes.push_back(file_message(
        path, "column 1 has no name and its values are all distinct: skipped as row names"));
  }
  std::vector<std::string> kinds;
  if (report.binary_features > 0)
    kinds.push_back(std::to_string(report.binary_features) + " binary");
  if (report.categorical_features > 0) {
    kinds.push_back(std::to_string(report.categorical_features) + " categorical");
  }
  if (report.measured_features > 0) {
    kinds.push_back(std::to_string(report.measured_features) + " measured (" +
                    binning_text(options.bins) + ")");
  }
  // Features all binary, as they were given, need no note.
  if (report.binary_features != dataset.feature_count() || report.row_names_skipped ||
      report.dropped_features > 0) {
    std::string counts;
    for (const std::string& kind : kinds) counts += (counts.empty() ? "" : ", ") + kind;
    notes.push_back(
        file_message(path, counted(dataset.feature_count(), "feature") + ": " + counts));
  }
  if (report.dropped_features > 0) {
    notes.push_back(file_message(path, counted(report.dropped_features, "feature") +
                                           " with missing values left out (" +
                                           counted(report.missing_values, "missing value") + ")"));
  } else if (report.missing_values > 0) {
    notes.push_back(
        file_message(path, counted(report.missing_values, "missing value") +
                               (options.missing == mrmr::MissingValues::zero ? " counted as 0"
                                : report.missing_values == 1 ? " made a level of its own"
                                                             : " made a level of their own")));
  }
  if (report.samples_without_label > 0) {
    notes.push_back(file_message(
        path, counted(report.samples_without_label, "sample") + " without a label left out"));
  }
  notes.push_back(file_message(path, label_note(report, dataset)));
  return notes;
}

}  // namespace mrmr_cli
