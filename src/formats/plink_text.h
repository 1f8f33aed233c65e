// The text files of PLINK: blank-separated fields a line, and phenotypes
// (0, -9 and NA missing, else an integer class).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_descriptor.h"
#include "files/input_stream.h"
#include "formats/label_texts.h"
#include "formats/line_reader.h"
#include "formats/read_result.h"
#include "mrmr/read_options.h"

namespace mrmr::detail {

// Calls row(line_number, fields, count) for every line that is not blank,
// with its first `wanted` blank-separated fields (fewer when the line has
// fewer, and `count` tells how many it has); stops at the first message row
// returns, and when `stop` is set.
template <typename Row>
std::string for_each_row(const std::string& path, const mrmr::StopFlag* stop, std::size_t wanted,
                         Row row) {
  FileDescriptor fd;
  int64_t size = 0;
  std::string error = open_input_file(path, fd, size, stop);
  if (!error.empty()) return error;
  LineReader lines(LineSource{fd.get(), false, 0, -1, {}, stop}, 1, LineReader::kBlockBytes,
                   kLongestRecordLine);
  std::string_view line;
  std::vector<std::string_view> fields;
  while (lines.next(line)) {
    fields.clear();
    std::string_view rest = line, word;
    std::size_t count = 0;
    while (next_word(rest, word)) {
      if (count++ < wanted) fields.push_back(word);
    }
    if (count == 0) continue;
    error = row(lines.line_number(), fields, count);
    if (!error.empty()) return error;
  }
  return lines.problem(path);
}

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
