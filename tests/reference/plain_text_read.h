// What reading a text dataset file should give, by formatted extraction of
// one number after another from a string stream: the plain reading that the
// block scanner of the readers must agree with, message for message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reference {

struct PlainRead {
  int64_t sample_count = 0;
  int64_t feature_count = 0;
  std::vector<int16_t> labels;
  std::vector<int16_t> values;  // feature-major, each 0 or 1
  std::string error;            // the message for the first problem, or ""
};

// The labels and, with_matrix, the values of a body that follows a header of
// the counts n and m. Messages name the file `name`.
PlainRead plain_read_body(const std::string& body, int64_t n, int64_t m, bool with_matrix,
                          const std::string& name);

// A whole text dataset file: the header, then the body. Stops after the
// header when n x m exceeds most_values (or the header fails), with no error.
PlainRead plain_read_file(const std::string& text, bool with_matrix, const std::string& name,
                          int64_t most_values);

}  // namespace reference
