/*
 * Turns packed two-bit genotypes into bit rows by table lookup, four samples a step, and bit rows
 * into one value per sample. One table from genotype_table serves every marker of an encoding, and
 * decode_marker applies it word by word. marker_codes then relies on the row order that the table
 * fixes for the additive encoding: heterozygous in row 0, two copies of the first allele in row 1.
 * gather_bits works on its own and repacks a row for a subset of the samples.
 */
#include "formats/genotype_bits.h"

#include <algorithm>

#include "estimate/bit_rows.h"

namespace mrmr::detail {

GenotypeTable genotype_table(mrmr::GenotypeEncoding encoding) {
  using mrmr::GenotypeEncoding;
  GenotypeTable table{};
  for (int byte = 0; byte < 256; ++byte) {
    unsigned first = 0, second = 0, missing = 0;
    for (int j = 0; j < 4; ++j) {
      const int code = (byte >> (2 * j)) & 3;
      const bool hom_first = code == 0, het = code == 2;
      bool a = false, b = false;
      switch (encoding) {
        case GenotypeEncoding::dominant:
          a = hom_first || het;
          break;
        case GenotypeEncoding::recessive:
          a = hom_first;
          break;
        case GenotypeEncoding::het:
          a = het;
          break;
        case GenotypeEncoding::genotype:
        case GenotypeEncoding::additive:
          a = het;
          b = hom_first;
          break;
      }
      // Sample j comes from bits 2j and 2j + 1 but goes to bit 3 - j, which reverses the order.
      // Byte 0x02 is one heterozygous sample, then three of code 0: additive gives first 1000 and
      // second 0111, so the entry is 0x78.
      const unsigned bit = 1u << (3 - j);
      if (a) first |= bit;
      if (b) second |= bit;
      if (code == 1) missing |= bit;
    }
    table[static_cast<std::size_t>(byte)] =
        static_cast<uint16_t>(first | second << 4 | missing << 8);
  }
  return table;
}

namespace {

// One word of each row from the `count` bytes (at most 16) of 64 samples.
inline void decode_word(const uint8_t* bytes, int64_t count, const GenotypeTable& table,
                        uint64_t& first, uint64_t& second, uint64_t& missing) {
  uint64_t a = 0, c = 0, m = 0;
  for (int64_t i = 0; i < count; ++i) {
    const uint64_t e = table[bytes[i]];
    // Byte 0 lands in bits 63-60 and byte 15 in bits 3-0, so earlier samples keep the higher bits.
    const auto shift = static_cast<int>(60 - 4 * i);
    a |= (e & 15) << shift;
    c |= (e >> 4 & 15) << shift;
    m |= (e >> 8) << shift;
  }
  first = a;
  second = c;
  missing = m;
}

}  // namespace

void decode_marker(const uint8_t* block, int64_t n, const GenotypeTable& table, uint64_t* first,
                   uint64_t* second, uint64_t* missing) {
  const int64_t bytes = (n + 3) / 4;
  const int64_t words = words_for_bits(n);
  uint64_t unused = 0;
  for (int64_t w = 0; w < words; ++w) {
    // With n = 70 there are 18 bytes and 2 words, so the second word takes 2 bytes and the mask
    // below keeps its top 6 bits. n must be at least 1, as words - 1 is used as an index.
    const int64_t count = std::min<int64_t>(16, bytes - w * 16);
    decode_word(block + w * 16, count, table, first[w], second != nullptr ? second[w] : unused,
                missing[w]);
  }
  // The padding samples of the last byte are not samples.
  const uint64_t mask = last_word_mask(n);
  first[words - 1] &= mask;
  if (second != nullptr) second[words - 1] &= mask;
  missing[words - 1] &= mask;
}

void marker_codes(mrmr::GenotypeEncoding encoding, mrmr::MissingGenotypes missing,
                  const uint64_t* const* rows, int feature, int64_t n, uint8_t* codes) {
  const bool additive = encoding == mrmr::GenotypeEncoding::additive;
  const int decoded = decoded_rows(encoding);
  // The rows that give the feature its values 1 (and 2), then the missing row.
  const uint64_t* one = rows[additive ? 0 : feature];
  const uint64_t* two = additive ? rows[1] : nullptr;
  const uint64_t* lost = missing == mrmr::MissingGenotypes::level ? rows[decoded] : nullptr;
  const auto missing_code = static_cast<uint8_t>(genotype_levels(encoding, missing) - 1);
  for (int64_t s = 0; s < n; ++s) {
    uint8_t code = sample_value(one, s) ? 1 : 0;
    if (two != nullptr && sample_value(two, s)) code = 2;
    // A missing call has no bit in the other rows and would read as 0, so its own row decides
    // last. Its value is the top level: 3 for additive, 2 for the other encodings.
    if (lost != nullptr && sample_value(lost, s)) code = missing_code;
    codes[s] = code;
  }
}

void gather_bits(const uint64_t* bits, const int32_t* kept, int64_t count, uint64_t* out) {
  const int64_t words = words_for_bits(count);
  for (int64_t w = 0; w < words; ++w) {
    uint64_t word = 0;
    const int64_t end = std::min<int64_t>(count, (w + 1) * kBitsPerWord);
    for (int64_t j = w * kBitsPerWord; j < end; ++j) {
      if (sample_value(bits, kept[j])) word |= sample_bit(j);
    }
    out[w] = word;
  }
}

}  // namespace mrmr::detail
