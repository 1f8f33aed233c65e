/*
 * Reads delimited text into feature names, 0/1 values and integer class labels, or refuses it
 * whole. The text is cut into lines, the header settles the separator and the label column, and
 * each later line must have as many fields as the header. Label texts are gathered first and
 * become class values only at the end, because how they are read depends on all of them together.
 * A refusal returns with ok still false and values perhaps partly filled, so ok must be checked
 * before the rest.
 */
#include "reference/plain_csv_read.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <set>

namespace reference {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// Quotes are not looked at here, so a quoted field cannot span lines. A last line without a
// newline still counts, and a newline at the very end adds no empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c != '\n') {
      line += c;
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  for (std::string& l : lines) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
  }
  return lines;
}

// Separators inside quotes do not count: a,"b;c;d",e has two commas and no semicolon. A tie goes
// to the tab, then to the comma; with none of the three, runs of blanks part the fields.
char separator_of(const std::string& header) {
  int tabs = 0, commas = 0, semicolons = 0;
  bool quoted = false;
  for (char c : header) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    tabs += c == '\t';
    commas += c == ',';
    semicolons += c == ';';
  }
  if (tabs + commas + semicolons == 0) return ' ';
  if (tabs >= commas && tabs >= semicolons) return '\t';
  return commas >= semicolons ? ',' : ';';
}

// The fields of a line; false when a quote is not closed or text follows one.
bool fields_of(const std::string& line, char separator, std::vector<std::string>& fields) {
  const bool by_blanks = separator == ' ';
  // In a tab-separated line a tab ends a field, so only spaces may be skipped; skipping tabs too
  // would lose empty fields.
  auto skipped = [&](char c) { return c == ' ' || (c == '\t' && separator != '\t'); };
  auto ends = [&](char c) { return by_blanks ? blank(c) : c == separator; };
  fields.clear();
  std::size_t i = 0;
  if (by_blanks) {
    while (i < line.size() && blank(line[i])) ++i;
  }
  for (;;) {
    while (i < line.size() && skipped(line[i])) ++i;
    std::string field;
    if (i < line.size() && line[i] == '"') {
      ++i;
      for (;;) {
        if (i == line.size()) return false;
        if (line[i] == '"') {
          // A doubled quote inside quotes stands for one: "a""b" gives a"b.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
      while (i < line.size() && skipped(line[i])) ++i;
      if (i < line.size() && !ends(line[i])) return false;
    } else {
      while (i < line.size() && !ends(line[i])) field += line[i++];
      while (!field.empty() && skipped(field.back())) field.pop_back();
    }
    fields.push_back(field);
    // Tested after the push, so a separator at the end of the line leaves one more, empty field:
    // 1,0, gives three.
    if (i == line.size()) return true;
    ++i;  // the separator
    if (by_blanks) {
      while (i < line.size() && blank(line[i])) ++i;
      // Blanks at the end of a blank-separated line add no field.
      if (i == line.size()) return true;
    }
  }
}

int value_of(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (text == "0" || text == "false") return 0;
  if (text == "1" || text == "true") return 1;
  // Any other text, such as 1.0 or an empty field, is marked by -1, on which the caller refuses
  // the file.
  return -1;
}

bool integer_of(const std::string& text, int64_t& value) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '+') ++i;
  // A minus counts only in first place, so +-5 fails at the digit test.
  const bool negative = i == 0 && i < text.size() && text[i] == '-';
  if (negative) ++i;
  if (i == text.size()) return false;
  constexpr uint64_t kMost = uint64_t{1} << 63;  // the magnitude of INT64_MIN
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    if (__builtin_mul_overflow(magnitude, uint64_t{10}, &magnitude) ||
        __builtin_add_overflow(magnitude, static_cast<uint64_t>(text[i] - '0'), &magnitude) ||
        magnitude > kMost) {
      return false;
    }
  }
  // The magnitude 2^63 fits only with a minus.
  if (!negative && magnitude == kMost) return false;
  // The negation is done unsigned, where it wraps instead of overflowing, so 2^63 correctly
  // becomes INT64_MIN.
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// A number as a text says it: an optional + or -, digits with an optional
// point (or a point and digits), an optional exponent; finite.
bool number_of(const std::string& text, double& value) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '+') ++i;
  if (i < text.size() && text[i] == '-' && (i == 0 || text[0] != '+')) ++i;
  const auto digits = [&text, &i] {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // Digits before and after the point count together: 5. and .5 pass, a lone point does not.
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  if (i != text.size()) return false;
  // strtod reports a range error in errno but never clears it, so it is zeroed first; 1e999 is
  // refused this way. The form was checked by hand before because strtod also takes hexadecimal,
  // inf and nan.
  errno = 0;
  value = std::strtod(text.c_str() + (text[0] == '+' ? 1 : 0), nullptr);
  return errno == 0 && std::isfinite(value);
}

bool is_label_word(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "label" || name == "class" || name == "target" || name == "y" ||
         name == "outcome";
}

bool missing_label(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // NA counts in capitals only, nan in any case.
  return text.empty() || text == "NA" || text == "?" || lower == "nan";
}

}  // namespace

PlainCsv plain_csv_read(const std::string& text, const std::string& label) {
  PlainCsv out;
  std::vector<std::string> lines;
  for (const std::string& line : lines_of(text)) {
    if (!std::all_of(line.begin(), line.end(), blank)) lines.push_back(line);
  }
  if (lines.size() < 2) return out;
  std::string header = lines[0];
  // A UTF-8 byte order mark would otherwise stay in the first name and keep it from matching.
  if (header.rfind("\xEF\xBB\xBF", 0) == 0) header.erase(0, 3);
  const char separator = separator_of(header);
  std::vector<std::string> names;
  if (!fields_of(header, separator, names) || names.size() < 2) return out;
  std::size_t label_column = 0;
  // With no label asked for, the first column serves unless its name is no label word and exactly
  // one other column has such a name.
  if (label.empty() && !is_label_word(names[0]) &&
      std::count_if(names.begin(), names.end(), is_label_word) == 1) {
    label_column = static_cast<std::size_t>(
        std::find_if(names.begin(), names.end(), is_label_word) - names.begin());
  }
  if (!label.empty()) {
    const auto named = std::count(names.begin(), names.end(), label);
    int64_t number = 0;
    if (named > 1) return out;
    // A name wins over a number: label 3 means a column named 3 if there is one, else the third
    // column. A name borne by two columns is refused as ambiguous.
    if (named == 1) {
      label_column =
          static_cast<std::size_t>(std::find(names.begin(), names.end(), label) - names.begin());
    } else if (label.size() <= 10 && label.find_first_not_of("0123456789") == std::string::npos &&
               integer_of(label, number) && number >= 1 &&
               number <= static_cast<int64_t>(names.size())) {
      label_column = static_cast<std::size_t>(number - 1);
    } else {
      return out;
    }
  }
  std::vector<std::string> label_texts;
  out.values.assign(names.size() - 1, {});
  std::vector<std::string> fields;
  for (std::size_t l = 1; l < lines.size(); ++l) {
    if (!fields_of(lines[l], separator, fields) || fields.size() != names.size()) return out;
    if (missing_label(fields[label_column])) return out;
    label_texts.push_back(fields[label_column]);
    std::size_t f = 0;
    for (std::size_t c = 0; c < fields.size(); ++c) {
      // f moves only past features: with the label in column 1 of 0 to 2, columns 0 and 2 become
      // features 0 and 1.
      if (c == label_column) continue;
      const int v = value_of(fields[c]);
      if (v < 0) return out;
      out.values[f++].push_back(v);
    }
  }
  // Labels are told apart as texts, so 1 and 01 count as two towards the limit although both
  // become class value 1.
  const std::set<std::string> distinct(label_texts.begin(), label_texts.end());
  if (distinct.size() > 1600) return out;
  // Numbers, not all whole: a continuous label.
  bool numbers = true;
  bool fractions = false;
  for (const std::string& t : distinct) {
    double v = 0;
    numbers = numbers && number_of(t, v);
    // Labels 1 and 2.5 are refused, while 1.0 and 2.0 pass as whole; one text that is no number
    // lets fractions pass as plain names.
    fractions = fractions || (numbers && v != std::floor(v));
  }
  if (numbers && fractions) return out;
  bool integers = true;
  std::map<std::string, int64_t> value;
  for (const std::string& t : distinct) {
    int64_t v = 0;
    integers = integers && integer_of(t, v);
    value[t] = v;
  }
  int64_t code = 0;
  for (const std::string& t : distinct) {
    // One label that is no integer makes all of them codes in text order: 1.0 and 2.0 become 0 and
    // 1. Values stored by the loop before are overwritten.
    if (!integers) value[t] = code++;
  }
  for (const std::string& t : label_texts) out.labels.push_back(value[t]);
  for (std::size_t c = 0; c < names.size(); ++c) {
    if (c != label_column) out.names.push_back(names[c]);
  }
  out.ok = true;
  return out;
}

}  // namespace reference
