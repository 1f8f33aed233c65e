// The lines of a ranking in the two output formats.
#pragma once

#include <cstdint>
#include <string>

namespace mrmr_cli {

// tsv: the column names.
std::string tsv_header();
// tsv: rank (1-based), feature number (1-based), name, score and relevance,
// the numbers as the programs print them.
std::string tsv_line(int64_t rank, int64_t feature, const std::string& name, float score,
                     float relevance);
// text: the programs' own line, feature number and score.
std::string text_line(int64_t feature, float score);

}  // namespace mrmr_cli
