/*
 * Turns label texts into class codes in two stages. While a file is read, LabelTexts::id numbers
 * each distinct text in order of appearance; afterwards code_label_texts merges the texts of all
 * parts, sorts them as integers or as bytes, and gives each part a table from its ids to the final
 * codes. The tables follow the order of texts(), so codes[p][id] is the class code of a label that
 * part p numbered id.
 */
#include "formats/label_texts.h"

#include <algorithm>
#include <charconv>

namespace mrmr::detail {

int32_t LabelTexts::id(std::string_view text, int32_t most) {
  // Runs of samples of one class are common: the last text is looked at first.
  if (last_id_ >= 0 && text == last_) return last_id_;
  auto found = ids_.find(text);
  if (found == ids_.end()) {
    // The limit stops only new texts: with `most` 2 and two texts held, a third gives -1 while
    // those two still get their ids.
    if (static_cast<int32_t>(texts_.size()) >= most) return -1;
    found = ids_.emplace(std::string(text), static_cast<int32_t>(texts_.size())).first;
    texts_.emplace_back(text);
  }
  last_.assign(text);
  last_id_ = found->second;
  return last_id_;
}

bool parse_integer(std::string_view text, int64_t& value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  // from_chars reads a "-" but no "+", so the plus is skipped by hand, and "+-5" must be refused
  // here.
  if (begin == end || (*begin == '-' && begin != text.data())) return false;
  const auto [stop, error] = std::from_chars(begin, end, value);
  // Text left over, as in "12x", or a value outside int64_t makes the whole text no integer.
  return error == std::errc() && stop == end;
}

int64_t code_label_texts(const std::vector<const LabelTexts*>& parts, std::vector<int64_t>& classes,
                         std::vector<std::vector<int16_t>>& codes) {
  bool all_integers = true;
  std::vector<int64_t> values;
  std::vector<std::string> texts;
  for (const LabelTexts* part : parts) {
    for (const std::string& text : part->texts()) {
      int64_t value = 0;
      if (all_integers && parse_integer(text, value)) {
        values.push_back(value);
      } else {
        // One such text settles it for all parts: `values` is then incomplete and is not used
        // again.
        all_integers = false;
      }
      texts.push_back(text);
    }
  }
  classes.clear();
  codes.assign(parts.size(), {});
  if (all_integers) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    classes = values;
  } else {
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    classes.resize(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) classes[i] = static_cast<int64_t>(i);
  }
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (const std::string& text : parts[p]->texts()) {
      std::size_t code = 0;
      if (all_integers) {
        int64_t value = 0;
        parse_integer(text, value);
        // The texts "5", "01", "1" give the classes 1, 5 and the codes 1, 0, 0.
        code = static_cast<std::size_t>(std::lower_bound(classes.begin(), classes.end(), value) -
                                        classes.begin());
      } else {
        code = static_cast<std::size_t>(std::lower_bound(texts.begin(), texts.end(), text) -
                                        texts.begin());
      }
      codes[p].push_back(static_cast<int16_t>(code));
    }
  }
  return static_cast<int64_t>(classes.size());
}

}  // namespace mrmr::detail
