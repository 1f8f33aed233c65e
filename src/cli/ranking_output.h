// The lines of a ranking in the output formats.
#pragma once

#include <cstdint>
#include <string>

#include "cli/command_line.h"
#include "cli/ranking_json.h"
#include "mrmr/mrmr.h"

namespace mrmr_cli {

// tsv: the column names, with those of the variants' facts when the
// features are variants'.
std::string tsv_header(bool variants);
// tsv: rank (1-based), feature number (1-based), name, score and relevance,
// the numbers as the programs print them; then, with a variant, its
// chromosome, position, ID, counted allele and other allele.
std::string tsv_line(int64_t rank, int64_t feature, const std::string& name, float score,
                     float relevance, const mrmr::VariantFacts* variant);
// text: the programs' own line, feature number and score.
std::string text_line(int64_t feature, float score);

// What a ranking of the request's input says about it: the files read (for
// a PLINK fileset its three files), the criterion, the label column asked
// for and the classes with their sample counts.
RankingFacts ranking_facts(const Request& request, const mrmr::Dataset& dataset,
                           bool variants);

// In the format asked for: what comes before the picks, each pick, and what
// comes after them.
std::string ranking_head(OutputFormat format, const RankingFacts& facts);
// variant: the feature's variant, or null.
std::string ranking_line(OutputFormat format, int64_t rank, int64_t feature,
                         const std::string& name, float score, float relevance,
                         const mrmr::VariantFacts* variant);
std::string ranking_tail(OutputFormat format);

}  // namespace mrmr_cli
