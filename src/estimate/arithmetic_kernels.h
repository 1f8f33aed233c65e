// The arithmetic of one kernel set: the AND-popcount, popcount and table
// logarithm of one instruction set (base/cpu_features.h), written once and
// built for each set. A run takes the set that its request names
// (select/kernel_choice.h) and passes these down to every estimate.
#pragma once

#include "base/cpu_features.h"
#include "estimate/and_popcount.h"
#include "estimate/table_log.h"

namespace mrmr::detail {

struct ArithmeticKernels {
  AndPopcountFunction and_popcount;
  PopcountFunction popcount;
  // The table logarithm, kLogLanes floats at a time; the estimator uses it
  // only where it gives the platform's logf bit for bit (log_lanes_agree).
  LogLanesFunction table_log;
};

// The set's arithmetic; null where this build or CPU cannot run the set.
const ArithmeticKernels* arithmetic_kernels(InstructionSet set);

}  // namespace mrmr::detail
