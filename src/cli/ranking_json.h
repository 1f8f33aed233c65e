// The ranking as one JSON object: what was ranked, then the picks, written
// as they come (the head, one line per pick, the tail).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mrmr/read_options.h"

namespace mrmr_cli {

struct RankingFacts {
  std::vector<std::string> inputs;  // the files read
  std::string criterion;            // its name (mrmr/criterion.h)
  std::string label;                // the label column asked for; empty: null
  std::vector<std::pair<int64_t, int64_t>> classes;  // class value and sample count
  bool variants = false;  // each feature is a variant's (a PLINK fileset or a VCF)
};

// {"input":[...],"criterion":...,"label":...,"classes":[...],"picks":[ and
// the line end.
std::string json_head(const RankingFacts& facts);
// One pick as an object on a line of its own, a comma first unless it is
// the first pick, so that every line is whole as it is written. Each number both as the programs print it ("score_text") and
// as the float's shortest decimal that reads back as the same float
// ("score"; null when not finite). With a variant, its "chrom", "pos",
// "id", "counted" and "other" after them.
std::string json_pick(int64_t rank, int64_t feature, std::string_view name, float score,
                      float relevance, const mrmr::VariantFacts* variant);
// ]} and the line end.
std::string json_tail();

// A JSON string of the bytes: quotes, backslashes and control characters
// escaped; well-formed UTF-8 as it is; any other byte b as the lone
// surrogate \udcXX (XX = b), as Python's "surrogateescape" reads it, so the
// bytes can be had back.
std::string json_string(std::string_view bytes);
// The float's shortest round-trip decimal, or null.
std::string json_number(float value);

}  // namespace mrmr_cli
