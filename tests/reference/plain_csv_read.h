// What reading a delimited-text file should give, by the plainest reading:
// the whole text split into lines, each line into fields one character at a
// time, every value looked at alone. The fast reader (blocks, parts at once,
// a shortcut for lone 0 and 1) must accept the same files and give the same
// names, labels and values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reference {

struct PlainCsv {
  bool ok = false;
  std::vector<std::string> names;        // of the features
  std::vector<int64_t> labels;           // the class value of each sample
  std::vector<std::vector<int>> values;  // [feature][sample]
};

// label: a column name, else a 1-based column number, empty for the first
// column; the features are every other column.
PlainCsv plain_csv_read(const std::string& text, const std::string& label);

}  // namespace reference
