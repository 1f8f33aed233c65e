#include "front/text_numbers.h"

#include <string>

namespace {

// A failed extraction stores 0 when nothing could be converted and the
// nearest limit when the number does not fit, which tells the two apart.
template <typename T>
NumberStatus extract(std::istream& in, T& value) {
  in >> std::ws;
  if (in.peek() == std::istream::traits_type::eof()) return NumberStatus::missing;
  T read = 0;
  in >> read;
  if (in.fail()) return read == 0 ? NumberStatus::not_integer : NumberStatus::out_of_range;
  value = read;
  return NumberStatus::ok;
}

}  // namespace

NumberStatus extract_int64(std::istream& in, int64_t& value) { return extract(in, value); }
NumberStatus extract_int16(std::istream& in, int16_t& value) { return extract(in, value); }
