/*
 * Holds one constant table of function pointers per instruction set and hands out the address of
 * the requested one. The tables have static storage, so callers may keep the pointer for the whole
 * run and never free it.
 */
#include "estimate/arithmetic_kernels.h"

namespace mrmr::detail {

namespace {

constinit const ArithmeticKernels kPortable{and_popcount_portable,
                                            self_popcount<and_popcount_portable>,
                                            table_log_lanes_portable};

#if defined(MRMR_X86_VECTOR)
constinit const ArithmeticKernels kAvx2{and_popcount_avx2, self_popcount<and_popcount_avx2>,
                                        table_log_lanes_avx2};
// The vector population count on 256-bit registers, the logarithm on 512.
constinit const ArithmeticKernels kAvx512{and_popcount_vpopcnt,
                                          self_popcount<and_popcount_vpopcnt>,
                                          table_log_lanes_avx512};
#endif

}  // namespace

const ArithmeticKernels* arithmetic_kernels(InstructionSet set) {
  // Checked before the switch, so no table reaches a caller whose CPU cannot execute its
  // functions.
  if (!cpu_runs(set)) return nullptr;
  switch (set) {
    case InstructionSet::portable:
      return &kPortable;
#if defined(MRMR_X86_VECTOR)
    case InstructionSet::avx2:
      return &kAvx2;
    case InstructionSet::avx512:
      return &kAvx512;
#else
    // Without the vector code these sets give null even on a CPU that has them.
    case InstructionSet::avx2:
    case InstructionSet::avx512:
      break;
#endif
  }
  return nullptr;
}

}  // namespace mrmr::detail
