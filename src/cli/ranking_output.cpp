#include "cli/ranking_output.h"

#include "mrmr/mrmr.h"

namespace mrmr_cli {

std::string tsv_header() { return "rank\tfeature\tname\tscore\trelevance\n"; }

namespace {

// A name as one tsv field: a tab, a line end or a backslash in it is written
// as \t, \n, \r or \\, so that every line keeps its five columns.
std::string tsv_field(const std::string& name) {
  if (name.find_first_of("\t\n\r\\") == std::string::npos) return name;
  std::string field;
  field.reserve(name.size() + 8);
  for (const char c : name) {
    switch (c) {
      case '\t': field += "\\t"; break;
      case '\n': field += "\\n"; break;
      case '\r': field += "\\r"; break;
      case '\\': field += "\\\\"; break;
      default: field += c;
    }
  }
  return field;
}

}  // namespace

std::string tsv_line(int64_t rank, int64_t feature, const std::string& name, float score,
                     float relevance) {
  return std::to_string(rank) + '\t' + std::to_string(feature + 1) + '\t' + tsv_field(name) +
         '\t' + mrmr::format_score(score) + '\t' + mrmr::format_score(relevance) + '\n';
}

std::string text_line(int64_t feature, float score) {
  return std::to_string(feature + 1) + ' ' + mrmr::format_score(score) + '\n';
}

}  // namespace mrmr_cli
