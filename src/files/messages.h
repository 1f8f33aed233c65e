// The texts of the messages about a dataset: what is wrong, and where.
// Nothing here prints; the programs print them (front/program_output.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mrmr::detail {

// The line that says the memory could not be had.
inline constexpr std::string_view kOutOfMemoryMessage =
    "Memory could not be allocated. Do you have enough memory available?";

// What went wrong with one number of a text dataset file.
enum class NumberStatus { ok, missing, not_integer, out_of_range };

// The problem as the end of a sentence about an item, e.g. "is not an integer".
std::string number_problem(NumberStatus status, int bits);

// "label 3 of 10", "feature 2 of 5, sample 7 of 10": 1-based positions.
std::string label_position(int64_t index, int64_t count);
std::string value_position(int64_t feature, int64_t feature_total, int64_t sample,
                           int64_t sample_total);

// Text as every message shows it, a file name or a piece of the data or of
// the command line: control characters (and backslashes) escaped as in C
// ("\033", "\r", "\000", "\\"), so that a message stays one line, with no
// byte that a terminal acts on, whatever the text holds. Other bytes (UTF-8
// among them) stay as they are.
std::string escaped_text(std::string_view text);

// "PATH: WHAT", both escaped: the texts from the data that WHAT quotes too.
std::string file_message(std::string_view path, std::string_view what);
// "PATH: cannot be opened: the system's reason", and the same for reading,
// opening for writing and writing. Each notes the errno for
// take_system_error.
std::string cannot_open_message(std::string_view path, int error_number);
std::string cannot_read_message(std::string_view path, int error_number);
std::string cannot_open_for_writing_message(std::string_view path, int error_number);
std::string cannot_write_message(std::string_view path, int error_number);
// "PATH: is a directory", where a file was to be written; notes EISDIR.
std::string is_a_directory_message(std::string_view path);
// The errno of the last such message made on this thread since the last
// call, 0 if none; the library hands it on in Status::system_error.
int take_system_error();
std::string count_outside_message(std::string_view path, std::string_view count_name,
                                  int64_t value);
std::string too_many_labels_message(std::string_view path, int64_t distinct);
std::string bad_feature_value_message(std::string_view path, int64_t feature,
                                      int64_t feature_total, int64_t sample,
                                      int64_t sample_total, int64_t value);
// The same with the value as text, for values that are no integer.
std::string bad_feature_value_message(std::string_view path, int64_t feature,
                                      int64_t feature_total, int64_t sample,
                                      int64_t sample_total, std::string_view value_text);
// A value of a feature of `levels` levels outside 0 .. levels - 1.
std::string bad_feature_code_message(std::string_view path, int64_t feature, int64_t feature_total,
                                     int64_t sample, int64_t sample_total,
                                     std::string_view value_text, int levels);
std::string packed_too_short_message(std::string_view path, int64_t feature_total,
                                     int64_t sample_total, int64_t needed, int64_t found);

}  // namespace mrmr::detail
