/*
 * Cuts a line of delimited text into fields and decides what the text of a field means. A caller
 * passes the same pointer to split_field again and again; it moves past one field and its
 * separator each time, until `more` comes back false. The text then goes through binary_value,
 * is_missing_value and parse_number, which keep no state between calls. A quoted field is a view
 * of the scratch string, so it has to be used or copied before the next call overwrites it.
 */
#include "formats/csv_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace mrmr::detail {

std::string quoted(std::string_view text) {
  constexpr std::size_t kLongest = 40;
  std::string out = "'";
  out += text.substr(0, kLongest);
  if (text.size() > kLongest) out += "...";
  out += "'";
  return out;
}

FieldResult split_field(const char*& p, const char* end, const Splitting& split,
                        std::string& scratch, std::string_view& field, bool& more) {
  while (p < end && split.skips(*p)) ++p;
  // Quoted text is built up in scratch because a doubled quote inside stands for one: "a""b" gives
  // a"b. Until the closing quote, separators are plain text.
  if (p < end && *p == '"') {
    scratch.clear();
    ++p;
    for (;;) {
      const auto* quote =
          static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
      if (quote == nullptr) return FieldResult::unclosed_quote;
      scratch.append(p, quote);
      p = quote + 1;
      if (p < end && *p == '"') {
        scratch.push_back('"');
        ++p;
        continue;
      }
      break;
    }
    field = scratch;
    while (p < end && split.skips(*p)) ++p;
    // Only blanks may stand between the closing quote and the separator: "a" , is taken, "a"b is
    // refused.
    if (p < end && !split.ends_field(*p)) return FieldResult::text_after_quote;
  } else {
    const char* start = p;
    while (p < end && !split.ends_field(*p)) ++p;
    const char* stop = p;
    while (stop > start && split.skips(stop[-1])) --stop;
    field = std::string_view(start, static_cast<std::size_t>(stop - start));
  }
  more = split.step_over_separator(p, end);
  return FieldResult::ok;
}

int binary_value(std::string_view text) {
  if (text.size() == 1 && (text[0] == '0' || text[0] == '1')) return text[0] - '0';
  // The words are lowercase letters, so setting bit 0x20 lets just the two cases of each letter
  // match.
  auto equals = [&text](std::string_view word) {
    return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(),
                                                    [](char a, char b) { return (a | 0x20) == b; });
  };
  if (equals("true")) return 1;
  if (equals("false")) return 0;
  return -1;
}

bool is_missing_value(std::string_view text) {
  // NA counts only in capitals, while nan below matches in any case.
  if (text.empty() || text == "NA" || text == "?") return true;
  return text.size() == 3 && (text[0] | 0x20) == 'n' && (text[1] | 0x20) == 'a' &&
         (text[2] | 0x20) == 'n';
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number of [p, end), whose grammar is checked, when its digits make an
// integer m < 2^53 and its power of ten is within 10^-22 .. 10^22: then m and
// the power are exact doubles, and one multiplication or division rounds as
// the decimal value itself rounds. 0: the text is no number; -1: it is, but
// needs the full conversion.
int exact_number(const char* p, const char* end, double& value) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  uint64_t mantissa = 0;
  int digits = 0;
  int64_t exponent = 0;
  bool any = false;
  for (; p < end && is_digit(*p); ++p, any = true) {
    // Leading zeros are not counted, so 0.0001 has one digit. Nineteen digits fit in 64 bits; a
    // twentieth ends in -1 before the mantissa can overflow.
    if (digits < 19) mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
    if (mantissa != 0 && ++digits > 19) return -1;
  }
  if (p < end && *p == '.') {
    for (++p; p < end && is_digit(*p); ++p, any = true) {
      if (mantissa != 0 && digits >= 19) return -1;
      mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
      digits += mantissa != 0 ? 1 : 0;
      // 12.5 is held as 125 with exponent -1, and comes out as 125 / 10.
      --exponent;
    }
  }
  if (!any) return 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool down = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    if (p == end) return 0;
    int64_t power = 0;
    for (; p < end && is_digit(*p); ++p) {
      // The power stops growing here so that a long exponent cannot overflow; it is far outside
      // the table by then.
      if (power < 100000) power = power * 10 + (*p - '0');
    }
    exponent += down ? -power : power;
  }
  if (p != end) return 0;
  if (mantissa > (uint64_t{1} << 53) || exponent < -22 || exponent > 22) return -1;
  const auto m = static_cast<double>(mantissa);
  value = exponent < 0 ? m / kPowers[-exponent] : m * kPowers[exponent];
  if (negative) value = -value;
  return 1;
}

}  // namespace

bool parse_number(std::string_view text, double& value, bool& integer) {
  const char* p = text.data();
  const char* const end = p + text.size();
  // The plus is stepped over because from_chars takes none; the test for a minus after it refuses
  // "+-1".
  if (p < end && *p == '+' && ++p < end && *p == '-') return false;
  const char* digits = p;
  if (digits < end && *digits == '-') ++digits;
  // Only digits or a point may open a number (not "inf", "nan" or hex).
  if (digits == end || !(is_digit(*digits) || *digits == '.')) return false;
  const int exact = exact_number(p, end, value);
  if (exact == 0) return false;
  if (exact < 0) {
    // exact_number can give up before the end of the text, so this call also has to check that all
    // of it was a number. A value too large for a double is refused.
    const auto [stop, error] = std::from_chars(p, end, value, std::chars_format::general);
    if (error != std::errc() || stop != end || !std::isfinite(value)) return false;
  }
  // This is about the spelling, not the value: 1e3 and 2. are whole numbers but not written as
  // integers.
  integer = std::all_of(digits, end, is_digit);
  return true;
}

std::string number_text(double x) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, x);
  return std::string(text, result.ptr);
}

char detect_separator(std::string_view header) {
  int64_t tabs = 0, commas = 0, semicolons = 0;
  bool in_quotes = false;
  for (char c : header) {
    // A doubled quote flips the state twice and so leaves it as it was.
    if (c == '"') in_quotes = !in_quotes;
    if (in_quotes) continue;
    tabs += c == '\t';
    commas += c == ',';
    semicolons += c == ';';
  }
  if (tabs == 0 && commas == 0 && semicolons == 0) return ' ';
  if (tabs >= commas && tabs >= semicolons) return '\t';
  return commas >= semicolons ? ',' : ';';
}

}  // namespace mrmr::detail
