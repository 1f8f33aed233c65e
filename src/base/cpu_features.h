// The x86 instruction sets that this process may use, for the choice of the
// vector variants at run time. Each is true only where the CPU has it and the
// system keeps its registers.
#pragma once

namespace mrmr::detail {

bool cpu_has_popcnt();
bool cpu_has_avx2();    // with POPCNT
bool cpu_has_avx512();  // AVX2, AVX-512F and AVX-512VL
bool cpu_has_avx512_popcount();  // those and AVX-512 VPOPCNTDQ

}  // namespace mrmr::detail
