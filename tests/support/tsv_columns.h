// The leading columns of tab-separated lines, to hold rankings of inputs
// that carry different columns after the same leading ones against each
// other.
#pragma once

#include <cstddef>
#include <string>

namespace test_support {

// Each line of `text` cut after its first `columns` tab-separated fields.
inline std::string tsv_columns(const std::string& text, std::size_t columns) {
  std::string kept;
  std::size_t field = 0;
  for (const char c : text) {
    if (c == '\n') {
      kept += c;
      field = 0;
    } else if (c == '\t' && ++field >= columns) {
      continue;
    } else if (field < columns) {
      kept += c;
    }
  }
  return kept;
}

}  // namespace test_support
