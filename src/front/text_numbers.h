// One decimal integer from a text stream, read as formatted extraction reads
// it: whitespace skipped, an optional sign, digits, stopping at the first
// other character.
#pragma once

#include <cstdint>
#include <istream>

#include "front/messages.h"

NumberStatus extract_int64(std::istream& in, int64_t& value);
NumberStatus extract_int16(std::istream& in, int16_t& value);
