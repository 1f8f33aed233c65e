#include "cli/ranking_output.h"

#include "files/messages.h"
#include "mrmr/mrmr.h"

namespace mrmr_cli {

std::string tsv_header() { return "rank\tfeature\tname\tscore\trelevance\n"; }

std::string tsv_line(int64_t rank, int64_t feature, const std::string& name, float score,
                     float relevance) {
  // The name escaped as in messages (a tab as \t, a NUL as \000), so that
  // every line keeps its five columns and no control character.
  return std::to_string(rank) + '\t' + std::to_string(feature + 1) + '\t' +
         mrmr::detail::escaped_text(name) + '\t' + mrmr::format_score(score) + '\t' +
         mrmr::format_score(relevance) + '\n';
}

std::string text_line(int64_t feature, float score) {
  return std::to_string(feature + 1) + ' ' + mrmr::format_score(score) + '\n';
}

}  // namespace mrmr_cli
