/*
 * Builds the levels text in memory: a header, then one line per listed feature with four leading
 * fields followed by its cut points, its level names and, where missing values have a level, NA.
 * The 0-based feature number indexes the names directly, so the names must reach every feature
 * listed.
 */
#include "cli/levels_file.h"

#include <charconv>

#include "files/messages.h"

namespace mrmr_cli {

namespace {

const char* kind_word(mrmr::ColumnKind kind) {
  switch (kind) {
    case mrmr::ColumnKind::binary:
      return "binary";
    case mrmr::ColumnKind::categorical:
      return "categorical";
    case mrmr::ColumnKind::measured:
      break;
  }
  return "measured";
}

}  // namespace

std::string levels_file_text(const std::vector<std::string>& names,
                             const std::vector<mrmr::FeatureLevels>& levels) {
  if (levels.empty()) return {};
  std::string text = "feature\tname\tkind\tlevels\tvalues\n";
  for (const mrmr::FeatureLevels& feature : levels) {
    for (const std::string& field :
         {std::to_string(feature.feature + 1),
          mrmr::detail::escaped_text(names[static_cast<std::size_t>(feature.feature)]),
          std::string(kind_word(feature.kind)), std::to_string(feature.levels)}) {
      text += field;
      text += '\t';
    }
    // Each field above ends in a tab, while each value below brings its own in front, so the last
    // one goes and a line without values ends in no tab.
    text.pop_back();
    for (const double cut : feature.cut_points) {
      char number[32];
      // to_chars ignores the locale, and 32 characters hold the shortest form of any double.
      text += '\t';
      text.append(number, std::to_chars(number, number + sizeof number, cut).ptr);
    }
    for (const std::string& name : feature.level_names) {
      text += '\t';
      text += mrmr::detail::escaped_text(name);
    }
    if (feature.missing_level) text += "\tNA";
    text += '\n';
  }
  return text;
}

}  // namespace mrmr_cli
