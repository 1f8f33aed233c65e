// The blank-separated words of the lines of a small text file (.fam, .bim,
// and the ID lists of the filters), a line at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_descriptor.h"
#include "formats/line_reader.h"
#include "mrmr/read_options.h"

namespace mrmr::detail {

// Calls row(line_number, fields) for every line that is not blank, with its
// first `wanted` blank-separated fields (fewer when the line has fewer, and
// `count` tells how many it has); stops at the first message row returns,
// and when `stop` is set.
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

}  // namespace mrmr::detail
