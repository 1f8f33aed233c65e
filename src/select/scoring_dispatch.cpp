/*
 * Turns a run's kernel choice into one ScoringKernel: the instruction set selects a pair of
 * kernels, and the sample count then helps decide which logarithm of the pair is used.
 */
#include "select/scoring_dispatch.h"

namespace mrmr::detail {

namespace {

KernelSet kernel_set(InstructionSet set) {
  switch (set) {
    case InstructionSet::portable:
      break;
#if defined(MRMR_X86_VECTOR)
    case InstructionSet::avx2:
      return avx2_kernel_set();
    case InstructionSet::avx512:
      return avx512_kernel_set();
#else
    // A choice holds only a set that cpu_runs.
    case InstructionSet::avx2:
    case InstructionSet::avx512:
      break;
#endif
  }
  return portable_kernel_set();
}

}  // namespace

ScoringKernel choose_scoring_kernel(int64_t sample_count, const KernelChoice& choice) {
  const KernelSet set = kernel_set(choice.set());
  // The choice is tested first, so a run that rules out the table logarithm skips the check that
  // allocates.
  if (choice.logarithm() == Logarithm::table_where_exact &&
      log_lanes_agree(set.table_log.log_lanes, sample_count)) {
    return set.table_log;
  }
  return set.platform_log;
}

}  // namespace mrmr::detail
