// The text files of PLINK: blank-separated fields a line (formats/word_rows.h),
// and phenotypes (0, -9 and NA missing, else an integer class).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_descriptor.h"
#include "files/input_stream.h"
#include "formats/label_texts.h"
#include "formats/line_reader.h"
#include "formats/word_rows.h"
#include "formats/read_result.h"
#include "mrmr/read_options.h"

namespace mrmr::detail {

// A phenotype: missing (0, -9 or NA); otherwise it must be an integer.
enum class Phenotype { missing, value, not_integer };
inline Phenotype parse_phenotype(std::string_view text) {
  if (text == "0" || text == "-9" || text == "NA") return Phenotype::missing;
  int64_t value = 0;
  return parse_integer(text, value) ? Phenotype::value : Phenotype::not_integer;
}

inline std::string not_integer(const std::string& path, int64_t line, std::string_view fid,
                               std::string_view iid, std::string_view text) {
  return line_message(path, line,
                      "the phenotype " + std::string(text) + " of sample " + std::string(fid) +
                          " " + std::string(iid) +
                          " is not an integer class (nor 0, -9 or NA for missing)");
}

}  // namespace mrmr::detail
