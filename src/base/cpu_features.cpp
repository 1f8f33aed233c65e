#include "base/cpu_features.h"

#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
// The header is C: its _Bool is bool here (g++ knows _Bool in C++, clang++
// does not).
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#define MRMR_CPU_FEATURES_OF_LIBC 1
#endif

namespace mrmr::detail {

namespace {

// The C library's own findings where it tells them (glibc 2.33 on): it asks
// the CPU once as every process starts. The compiler's __builtin_cpu_init
// asks again, a dozen CPUID instructions, each of which a virtual machine
// hands to its hypervisor: about 0.1 ms of every run, more than the whole
// ranking of a small table.
#if defined(MRMR_CPU_FEATURES_OF_LIBC)
bool popcnt() { return CPU_FEATURE_ACTIVE(POPCNT); }
bool avx2() { return CPU_FEATURE_ACTIVE(AVX2); }
bool avx512f() { return CPU_FEATURE_ACTIVE(AVX512F); }
bool avx512vl() { return CPU_FEATURE_ACTIVE(AVX512VL); }
bool avx512_vpopcntdq() { return CPU_FEATURE_ACTIVE(AVX512_VPOPCNTDQ); }
#elif defined(__x86_64__)
bool popcnt() { return __builtin_cpu_init(), __builtin_cpu_supports("popcnt"); }
bool avx2() { return __builtin_cpu_init(), __builtin_cpu_supports("avx2"); }
bool avx512f() { return __builtin_cpu_init(), __builtin_cpu_supports("avx512f"); }
bool avx512vl() { return __builtin_cpu_init(), __builtin_cpu_supports("avx512vl"); }
bool avx512_vpopcntdq() { return __builtin_cpu_init(), __builtin_cpu_supports("avx512vpopcntdq"); }
#else
bool popcnt() { return false; }
bool avx2() { return false; }
bool avx512f() { return false; }
bool avx512vl() { return false; }
bool avx512_vpopcntdq() { return false; }
#endif

}  // namespace

bool cpu_has_popcnt() { return popcnt(); }
bool cpu_has_avx2() { return avx2() && popcnt(); }
bool cpu_has_avx512() { return cpu_has_avx2() && avx512f() && avx512vl(); }
bool cpu_has_avx512_popcount() { return cpu_has_avx512() && avx512_vpopcntdq(); }

const char* instruction_set_name(InstructionSet set) {
  switch (set) {
    case InstructionSet::portable:
      return "portable";
    case InstructionSet::avx2:
      return "avx2";
    case InstructionSet::avx512:
      return "avx512";
  }
  return "?";
}

bool cpu_runs(InstructionSet set) {
#if defined(MRMR_X86_VECTOR)
  switch (set) {
    case InstructionSet::portable:
      return true;
    case InstructionSet::avx2:
      return cpu_has_avx2();
    case InstructionSet::avx512:
      return cpu_has_avx512_popcount();
  }
  return false;
#else
  return set == InstructionSet::portable;
#endif
}

InstructionSet best_instruction_set() {
  static const InstructionSet best = [] {
    InstructionSet widest = InstructionSet::portable;
    for (const InstructionSet set : kInstructionSets) {
      if (cpu_runs(set)) widest = set;
    }
    return widest;
  }();
  return best;
}

}  // namespace mrmr::detail
