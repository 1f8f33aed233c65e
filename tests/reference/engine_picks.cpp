#include "reference/engine_picks.h"

namespace reference {

std::vector<Pick> engine_picks(const mrmr::detail::Dataset& dataset,
                               const mrmr::detail::SelectionRequest& request, bool& complete) {
  std::vector<Pick> picks;
  complete = mrmr::detail::rank_features(dataset, request, [&picks](int64_t feature, float score) {
               picks.push_back({feature, score});
               return true;
             }) == mrmr::detail::RankEnd::complete;
  return picks;
}

}  // namespace reference
