// Labels given as text: each distinct text gets an id in order of first
// appearance while a file is read; at the end the texts of all parts of the
// file become classes. When every text is an integer, the classes are those
// integers (texts of the same integer, like "1" and "01", are one class);
// otherwise they are the codes 0, 1, ... of the texts in byte-wise order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mrmr::detail {

// A whole text that is a decimal integer, with an optional sign, into value.
bool parse_integer(std::string_view text, int64_t& value);

class LabelTexts {
 public:
  // The id of the text; -1 when it would be more than `most` distinct texts.
  int32_t id(std::string_view text, int32_t most);
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, int32_t, Hash, std::equal_to<>> ids_;
  std::vector<std::string> texts_;
  std::string last_;
  int32_t last_id_ = -1;
};

// The classes of all parts' texts, and for each part the class code of each
// of its ids. Returns the number of distinct classes.
int64_t code_label_texts(const std::vector<const LabelTexts*>& parts, std::vector<int64_t>& classes,
                         std::vector<std::vector<int16_t>>& codes);

}  // namespace mrmr::detail
