/*
 * Builds the one-line texts of dataset and file errors and, beside them, keeps the errno of the
 * last system failure per thread. Every text with a path goes through file_message, which escapes
 * both halves, so callers hand in raw text. The messages about opening, reading and writing, and
 * the one about a directory, also store an errno, which take_system_error later returns and clears
 * on the same thread.
 */
#include "files/messages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mrmr/limits.h"

namespace mrmr::detail {

// bits matters only for out_of_range, which breaks out of the switch to the last return: 16 gives
// "does not fit in 16 bits".
std::string number_problem(NumberStatus status, int bits) {
  switch (status) {
    case NumberStatus::ok:
      return "is fine";
    case NumberStatus::missing:
      return "is missing (the file ends early)";
    case NumberStatus::not_integer:
      return "is not an integer";
    case NumberStatus::out_of_range:
      break;
  }
  return "does not fit in " + std::to_string(bits) + " bits";
}

// index counts from 0, so index 2 with count 10 reads "label 3 of 10".
std::string label_position(int64_t index, int64_t count) {
  return "label " + std::to_string(index + 1) + " of " + std::to_string(count);
}

std::string value_position(int64_t feature, int64_t feature_total, int64_t sample,
                           int64_t sample_total) {
  return "feature " + std::to_string(feature + 1) + " of " + std::to_string(feature_total) +
         ", sample " + std::to_string(sample + 1) + " of " + std::to_string(sample_total);
}

namespace {

// The cast keeps UTF-8 whole: where char is signed, a byte such as 0xC3 is negative and would pass
// the test for being below 0x20.
bool needs_escape(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f || c == '\\';
}

}  // namespace

// Escaping is not idempotent: a second pass doubles the backslashes of the first, so text must
// come here exactly once.
std::string escaped_text(std::string_view raw) {
  if (std::none_of(raw.begin(), raw.end(), needs_escape)) return std::string(raw);
  std::string text;
  text.reserve(raw.size() + 8);
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      // continue goes on to the next character of the loop, past the octal step below.
      case '\\': text += "\\\\"; continue;
      case '\a': text += "\\a"; continue;
      case '\b': text += "\\b"; continue;
      case '\t': text += "\\t"; continue;
      case '\n': text += "\\n"; continue;
      case '\v': text += "\\v"; continue;
      case '\f': text += "\\f"; continue;
      case '\r': text += "\\r"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7f) {
      // Room for a backslash, three digits and the terminator; the largest byte to get here, 0x7f,
      // gives "\177". The fixed three digits keep a digit that follows apart: byte 0x1b and then
      // '1' become "\0331".
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      text += octal;
    } else {
      text += c;
    }
  }
  return text;
}

std::string file_message(std::string_view path, std::string_view what) {
  std::string line = escaped_text(path);
  line += ": ";
  line += escaped_text(what);
  return line;
}

namespace {

// One value per thread, so a failure on one thread does not replace the errno noted on another; 0
// means nothing is noted.
thread_local int noted_system_error = 0;

// "PATH: cannot be DONE: the system's reason".
std::string system_error_message(std::string_view path, std::string_view done, int error_number) {
  // Replaces whatever was noted before, even when error_number is 0.
  noted_system_error = error_number;
  std::string what = "cannot be ";
  what += done;
  // With 0 there is no reason to give, and the text ends after the verb, as in "PATH: cannot be
  // read".
  if (error_number != 0) {
    what += ": ";
    // Copied at once, since a later strerror call may overwrite the text it returned.
    what += std::strerror(error_number);
  }
  return file_message(path, what);
}

}  // namespace

std::string cannot_open_message(std::string_view path, int error_number) {
  return system_error_message(path, "opened", error_number);
}

std::string cannot_read_message(std::string_view path, int error_number) {
  return system_error_message(path, "read", error_number);
}

std::string cannot_open_for_writing_message(std::string_view path, int error_number) {
  return system_error_message(path, "opened for writing", error_number);
}

std::string cannot_write_message(std::string_view path, int error_number) {
  return system_error_message(path, "written", error_number);
}

std::string is_a_directory_message(std::string_view path) {
  // A directory can be found by looking at the path, with no failed call to set errno, so the code
  // is supplied here.
  noted_system_error = EISDIR;
  return file_message(path, "is a directory");
}

// Reading also resets, so a second call without a new failure between them returns 0.
int take_system_error() {
  const int error_number = noted_system_error;
  noted_system_error = 0;
  return error_number;
}

std::string count_outside_message(std::string_view path, std::string_view count_name,
                                  int64_t value) {
  return file_message(path, "the " + std::string(count_name) + " " + std::to_string(value) +
                                " is outside 1 to " + std::to_string(kMaxCount));
}

std::string too_many_labels_message(std::string_view path, int64_t distinct) {
  return file_message(path, std::to_string(distinct) + " distinct labels, more than the " +
                                std::to_string(kMaxClasses) + " allowed");
}

// to_string makes a std::string, which selects the text overload below; the temporary lives until
// that call returns.
std::string bad_feature_value_message(std::string_view path, int64_t feature,
                                      int64_t feature_total, int64_t sample,
                                      int64_t sample_total, int64_t value) {
  return bad_feature_value_message(path, feature, feature_total, sample, sample_total,
                                   std::to_string(value));
}

std::string bad_feature_value_message(std::string_view path, int64_t feature,
                                      int64_t feature_total, int64_t sample,
                                      int64_t sample_total, std::string_view value_text) {
  return file_message(path, value_position(feature, feature_total, sample, sample_total) +
                                " is " + std::string(value_text) + ", not 0 or 1");
}

std::string bad_feature_code_message(std::string_view path, int64_t feature, int64_t feature_total,
                                     int64_t sample, int64_t sample_total,
                                     std::string_view value_text, int levels) {
  // levels is a count, so the highest code is one less: 3 levels read "outside its levels 0 to 2".
  return file_message(path, value_position(feature, feature_total, sample, sample_total) +
                                " is " + std::string(value_text) + ", outside its levels 0 to " +
                                std::to_string(levels - 1));
}

std::string packed_too_short_message(std::string_view path, int64_t feature_total,
                                     int64_t sample_total, int64_t needed, int64_t found) {
  return file_message(path, "too short: " + std::to_string(feature_total) + " features of " +
                                std::to_string(sample_total) + " samples need " +
                                std::to_string(needed) + " bytes, the file has " +
                                std::to_string(found));
}

}  // namespace mrmr::detail
