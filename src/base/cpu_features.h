// The x86 instruction sets that this process may use, for the choice of the
// vector variants at run time. Each is true only where the CPU has it and the
// system keeps its registers.
#pragma once

namespace mrmr::detail {

bool cpu_has_popcnt();
bool cpu_has_avx2();    // with POPCNT
bool cpu_has_avx512();  // AVX2, AVX-512F and AVX-512VL
bool cpu_has_avx512_popcount();  // those and AVX-512 VPOPCNTDQ

// The instruction sets that the kernels are built for, each one kernel set
// (estimate/arithmetic_kernels.h, select/scoring_dispatch.h), from the
// plainest to the widest: any CPU; AVX2 with POPCNT; and those with AVX-512F,
// VL and VPOPCNTDQ (the vector population count).
enum class InstructionSet { portable, avx2, avx512 };
inline constexpr InstructionSet kInstructionSets[] = {InstructionSet::portable,
                                                      InstructionSet::avx2,
                                                      InstructionSet::avx512};

// "portable", "avx2" or "avx512".
const char* instruction_set_name(InstructionSet set);

// Whether this build has the set's code and this CPU runs it.
bool cpu_runs(InstructionSet set);

// The widest set that cpu_runs, found once, the first time it is asked for.
InstructionSet best_instruction_set();

}  // namespace mrmr::detail
