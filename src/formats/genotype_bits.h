// Genotypes of one marker in the .bed file's form, turned into bit rows.
//
// A marker's block holds four samples a byte, two bits each, the first
// sample in the lowest bits: 00 two copies of the first allele, 01 missing,
// 10 heterozygous, 11 two copies of the second allele. The rows are those of
// estimate/bit_rows.h (sample s in bit 63 - s mod 64 of word s / 64).
#pragma once

#include <array>
#include <cstdint>

#include "mrmr/read_options.h"

namespace mrmr::detail {

// For each byte of a block: the 4-bit values of its four samples (the first
// sample in the highest bit) for the first feature (bits 0-3), the second
// feature of the genotype encoding (bits 4-7) and "missing" (bits 8-11). A
// missing genotype is 0 in both features.
using GenotypeTable = std::array<uint16_t, 256>;
GenotypeTable genotype_table(mrmr::GenotypeEncoding encoding);

// Features a marker becomes: 2 for the genotype encoding, else 1.
inline int features_per_marker(mrmr::GenotypeEncoding encoding) {
  return encoding == mrmr::GenotypeEncoding::genotype ? 2 : 1;
}

// Bit rows a marker's block is decoded into: those of the table (2 for the
// genotype and additive encodings, heterozygous then two copies; else 1),
// then its missing calls when a missing call is a level.
inline int decoded_rows(mrmr::GenotypeEncoding encoding) {
  return encoding == mrmr::GenotypeEncoding::genotype ||
                 encoding == mrmr::GenotypeEncoding::additive
             ? 2
             : 1;
}
inline int rows_per_marker(mrmr::GenotypeEncoding encoding, mrmr::MissingGenotypes missing) {
  return decoded_rows(encoding) + (missing == mrmr::MissingGenotypes::level ? 1 : 0);
}

// Whether the features have more than two levels: the additive encoding's
// three, or a missing call as a level of its own.
inline bool leveled_genotypes(mrmr::GenotypeEncoding encoding, mrmr::MissingGenotypes missing) {
  return encoding == mrmr::GenotypeEncoding::additive ||
         missing == mrmr::MissingGenotypes::level;
}

// The level count of every feature of a marker.
inline int genotype_levels(mrmr::GenotypeEncoding encoding, mrmr::MissingGenotypes missing) {
  return (encoding == mrmr::GenotypeEncoding::additive ? 3 : 2) +
         (missing == mrmr::MissingGenotypes::level ? 1 : 0);
}

// The value of feature `feature` of a marker (of features_per_marker) for
// each of n samples, from the marker's rows_per_marker decoded rows
// (rows[k]: row k).
void marker_codes(mrmr::GenotypeEncoding encoding, mrmr::MissingGenotypes missing,
                  const uint64_t* const* rows, int feature, int64_t n, uint8_t* codes);

// Decodes the n samples of a block (ceil(n / 4) bytes) into words_for_bits(n)
// words of each of first, second (may be null) and missing; bits past the
// last sample are 0.
void decode_marker(const uint8_t* block, int64_t n, const GenotypeTable& table, uint64_t* first,
                   uint64_t* second, uint64_t* missing);

// Keeps the bits of the samples in `kept` (ascending sample indices, count
// of them): out bit j is bit kept[j] of `bits`; bits past count are 0.
void gather_bits(const uint64_t* bits, const int32_t* kept, int64_t count, uint64_t* out);

}  // namespace mrmr::detail
