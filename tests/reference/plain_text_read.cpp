/*
 * Reads whitespace-separated integers through a stream, one at a time: labels first, then if asked
 * the 0/1 values feature by feature. plain_read_file takes the two counts from the head of the
 * text, while plain_read_body is given them. Both go on to read_labels_and_values, which stops at
 * the first problem and puts a sentence in error; what was read before it stays in the result.
 * Text after the last number needed is not looked at.
 */
#include "reference/plain_text_read.h"

#include <istream>
#include <set>
#include <sstream>

namespace reference {

namespace {

// The problem with the next number as the end of a sentence, or "".
template <typename Integer>
std::string next_number(std::istream& in, Integer& value, int bits) {
  in >> std::ws;
  if (in.peek() == std::istream::traits_type::eof()) return "is missing (the file ends early)";
  Integer read = 0;
  in >> read;
  if (in.fail()) {
    // A failed read stores 0 when there is no number and the nearest limit when it is too large:
    // 70000 read into 16 bits leaves 32767, so a value other than 0 means it does not fit.
    return read == 0 ? "is not an integer" : "does not fit in " + std::to_string(bits) + " bits";
  }
  value = read;
  return "";
}

void read_labels_and_values(std::istream& in, int64_t n, int64_t m, bool with_matrix,
                            const std::string& name, PlainRead& result) {
  for (int64_t s = 0; s < n; ++s) {
    int16_t label = 0;
    const std::string problem = next_number(in, label, 16);
    if (!problem.empty()) {
      result.error = name + ": label " + std::to_string(s + 1) + " of " + std::to_string(n) + " " +
                     problem;
      return;
    }
    result.labels.push_back(label);
  }
  // Checked before any value is read, so too many labels are reported ahead of a bad value.
  const std::set<int16_t> distinct(result.labels.begin(), result.labels.end());
  if (distinct.size() > 1600) {
    result.error = name + ": " + std::to_string(distinct.size()) +
                   " distinct labels, more than the 1600 allowed";
    return;
  }
  if (!with_matrix) return;
  for (int64_t f = 0; f < m; ++f) {
    for (int64_t s = 0; s < n; ++s) {
      const std::string where = name + ": feature " + std::to_string(f + 1) + " of " +
                                std::to_string(m) + ", sample " + std::to_string(s + 1) + " of " +
                                std::to_string(n) + " ";
      int16_t value = 0;
      const std::string problem = next_number(in, value, 16);
      if (!problem.empty()) {
        result.error = where + problem;
        return;
      }
      // Reached only by numbers that fit in 16 bits: 2 is reported here, 70000 by next_number.
      if (value != 0 && value != 1) {
        result.error = where + "is " + std::to_string(value) + ", not 0 or 1";
        return;
      }
      // Appended feature by feature, so the value of feature f and sample s ends up at f * n + s.
      result.values.push_back(value);
    }
  }
}

}  // namespace

PlainRead plain_read_body(const std::string& body, int64_t n, int64_t m, bool with_matrix,
                          const std::string& name) {
  PlainRead result;
  // The counts are taken as given; only plain_read_file checks their range.
  result.sample_count = n;
  result.feature_count = m;
  std::istringstream in(body);
  read_labels_and_values(in, n, m, with_matrix, name, result);
  return result;
}

PlainRead plain_read_file(const std::string& text, bool with_matrix, const std::string& name,
                          int64_t most_values) {
  PlainRead result;
  std::istringstream in(text);
  const char* const count_names[2] = {"sample count", "feature count"};
  int64_t* const counts[2] = {&result.sample_count, &result.feature_count};
  for (int i = 0; i < 2; ++i) {
    // Read in 64 bits so that a count such as 3000000000 is reported as outside the range and not
    // as failing to fit.
    int64_t value = 0;
    const std::string problem = next_number(in, value, 64);
    if (!problem.empty()) {
      result.error = name + ": the " + count_names[i] + " " + problem;
      return result;
    }
    if (value < 1 || value > 2147483647) {
      result.error = name + ": the " + count_names[i] + " " + std::to_string(value) +
                     " is outside 1 to 2147483647";
      return result;
    }
    *counts[i] = value;
  }
  // Both counts are below 2^31, so the product fits in 64 bits. Above most_values the result has
  // the counts but no labels, no values and no error.
  if (result.sample_count * result.feature_count > most_values) return result;
  read_labels_and_values(in, result.sample_count, result.feature_count, with_matrix, name, result);
  return result;
}

}  // namespace reference
