// Which kernel set a ranking scores with, as its request carries it down to
// the workers: the widest set this CPU runs, with its table logarithm wherever
// that gives the platform's logf bit for bit, unless a test or benchmark
// forces another. A set this build or CPU cannot run cannot be chosen.
#pragma once

#include <optional>

#include "base/cpu_features.h"

namespace mrmr::detail {

// The logarithm of a run's estimates.
enum class Logarithm {
  table_where_exact,  // the set's table logarithm where it agrees with logf at
                      // the run's sample count (log_lanes_agree), else logf
  platform,           // the platform's logf
};

class KernelChoice {
 public:
  // The widest set this CPU runs (best_instruction_set), the table logarithm
  // where exact.
  KernelChoice() : set_(best_instruction_set()) {}

  // `set` with `logarithm`; none where this build or CPU cannot run the set.
  static std::optional<KernelChoice> forced(InstructionSet set,
                                            Logarithm logarithm = Logarithm::table_where_exact) {
    if (!cpu_runs(set)) return std::nullopt;
    return KernelChoice(set, logarithm);
  }

  InstructionSet set() const { return set_; }
  Logarithm logarithm() const { return logarithm_; }

 private:
  KernelChoice(InstructionSet set, Logarithm logarithm) : set_(set), logarithm_(logarithm) {}

  InstructionSet set_;
  Logarithm logarithm_ = Logarithm::table_where_exact;
};

}  // namespace mrmr::detail
