// |a AND b| over two rows of 64-bit words: the one hot kernel of the engine.
#pragma once

#include <cstdint>

namespace mrmr::detail {

// The number of bits set in both rows, over `words` words each.
int64_t and_popcount(const uint64_t* a, const uint64_t* b, int64_t words);

// The number of bits set in one row.
int64_t popcount_row(const uint64_t* a, int64_t words);

// Which variant and_popcount runs on this CPU: "vpopcnt" (AVX-512's vector
// population count on 256-bit registers), "avx2", "popcnt" or "portable".
const char* and_popcount_variant();

// The variants themselves, for tests and benchmarks; a variant the CPU cannot
// run is a null pointer.
using AndPopcountFunction = int64_t (*)(const uint64_t*, const uint64_t*, int64_t);
AndPopcountFunction and_popcount_portable_function();
AndPopcountFunction and_popcount_popcnt_function();
AndPopcountFunction and_popcount_avx2_function();
AndPopcountFunction and_popcount_vpopcnt_function();

// Whether this build and CPU have the vector population count: AVX2, POPCNT,
// AVX-512F, AVX-512VL and AVX-512 VPOPCNTDQ.
bool cpu_has_vector_popcount();

}  // namespace mrmr::detail
