// The engine's picks for a request, as the plain rankings give theirs.
#pragma once

#include <vector>

#include "estimate/dataset.h"
#include "reference/reference_ranking.h"
#include "select/selection_driver.h"

namespace reference {

// Every pick of rank_features in order; `complete` is false when the
// ranking did not end complete.
std::vector<Pick> engine_picks(const mrmr::detail::Dataset& dataset,
                               const mrmr::detail::SelectionRequest& request, bool& complete);

}  // namespace reference
