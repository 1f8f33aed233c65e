// The engine's picks for a request, as the plain rankings give theirs, and
// the kernel choices a request may carry on this CPU.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "estimate/dataset.h"
#include "reference/reference_ranking.h"
#include "select/kernel_choice.h"
#include "select/selection_driver.h"

namespace reference {

// Every pick of rank_features in order; `complete` is false when the
// ranking did not end complete.
std::vector<Pick> engine_picks(const mrmr::detail::Dataset& dataset,
                               const mrmr::detail::SelectionRequest& request, bool& complete);

// Every kernel choice this build and CPU can run: the default one, then each
// set that runs here with its table logarithm and with the platform's logf.
std::vector<mrmr::detail::KernelChoice> every_kernel_choice();

// The name of the kernel that `choice` gives a run of sample_count samples.
std::string kernel_name(const mrmr::detail::KernelChoice& choice, int64_t sample_count);

}  // namespace reference
