// |a AND b| over two rows of 64-bit words: the one hot kernel of the engine,
// one variant per instruction set. A run reaches them through its kernel set
// (arithmetic_kernels.h), never by name.
#pragma once

#include <cstdint>

namespace mrmr::detail {

// The number of bits set in both rows, over `words` words each.
using AndPopcountFunction = int64_t (*)(const uint64_t* a, const uint64_t* b, int64_t words);
// The number of bits set in one row.
using PopcountFunction = int64_t (*)(const uint64_t* a, int64_t words);

// A row's own bits, by the AND-popcount of its set with the row twice.
template <AndPopcountFunction and_popcount>
int64_t self_popcount(const uint64_t* a, int64_t words) {
  return and_popcount(a, a, words);
}

// The variants (and_popcount*.cpp). The AVX2 and AVX-512 ones exist only in
// builds with the x86 vector code and run only where cpu_runs their set
// (base/cpu_features.h).
int64_t and_popcount_portable(const uint64_t* a, const uint64_t* b, int64_t words);
int64_t and_popcount_avx2(const uint64_t* a, const uint64_t* b, int64_t words);
int64_t and_popcount_vpopcnt(const uint64_t* a, const uint64_t* b, int64_t words);

}  // namespace mrmr::detail
