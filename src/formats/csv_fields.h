// The fields of a line of delimited text: how a line is split into fields
// (at one separator, or at runs of blanks; double-quoted fields with "" for a
// quote; blanks around a field dropped), what a value says, and which
// separator a header row uses.
#pragma once

#include <string>
#include <string_view>

#include "formats/line_reader.h"

namespace mrmr::detail {

// A text for a message: in single quotes, cut after 40 characters.
std::string quoted(std::string_view text);

// How fields are split: at one separator character, or at runs of blanks.
struct Splitting {
  char separator = ',';
  bool blanks = false;

  // Blanks around a field's text: spaces, and tabs unless they separate.
  bool skips(char c) const { return c == ' ' || (c == '\t' && separator != '\t'); }
  bool ends_field(char c) const { return blanks ? is_blank(c) : c == separator; }
  // At the end of a field: steps over the separator that follows (a run of
  // blanks when they separate); false when the line ends instead.
  bool step_over_separator(const char*& p, const char* end) const {
    if (p == end) return false;
    ++p;
    if (!blanks) return true;
    while (p < end && is_blank(*p)) ++p;
    return p < end;
  }
};

enum class FieldResult { ok, unclosed_quote, text_after_quote };

// Splits the next field off [p, end): its text, without the blanks around
// it and the quotes, goes to `field` (quoted text through `scratch`); `more`
// tells whether a separator followed it.
FieldResult split_field(const char*& p, const char* end, const Splitting& split,
                        std::string& scratch, std::string_view& field, bool& more);

// 0 or 1 for "0", "1", "false", "true" (in any case); -1 for anything else.
int binary_value(std::string_view text);

// A value that is missing: empty, NA, NaN (in any case) or ?.
bool is_missing_value(std::string_view text);

// A whole text that is a finite decimal number (an optional sign, digits
// with an optional point, an optional exponent), into value; `integer` tells
// whether it is written as an integer (a sign and digits only).
bool parse_number(std::string_view text, double& value, bool& integer);

// The shortest text that reads back as x ("1.5", "2", "1e+21").
std::string number_text(double x);

// The separator of a header row: the most frequent of tab, comma and
// semicolon outside quotes (in that order on a tie), else ' ' (blanks).
char detect_separator(std::string_view header);

}  // namespace mrmr::detail
