// What a benchmark may force on the engine under a ranking of the library:
// the kernel set and the chaining of the steps. The picks and scores are
// those of the plain rank() (include/mrmr/mrmr.h) with any of them.
#pragma once

#include "mrmr/mrmr.h"
#include "select/kernel_choice.h"
#include "select/selection_driver.h"

namespace mrmr::detail {

struct EngineChoices {
  KernelChoice kernels;
  StepChaining chaining = StepChaining::automatic;
};

// rank(dataset, options, out) with the engine's choices as given.
Status rank_with_choices(const mrmr::Dataset& dataset, const RankOptions& options,
                         const EngineChoices& choices, Ranking& out);

}  // namespace mrmr::detail
