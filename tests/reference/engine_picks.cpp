/*
 * Ranks with the engine through a sink that stores each pick and never asks to stop, and lists the
 * kernel choices that a request can be given on this CPU.
 */
#include "reference/engine_picks.h"

#include <optional>

#include "select/scoring_dispatch.h"

namespace reference {

using mrmr::detail::KernelChoice;

std::vector<Pick> engine_picks(const mrmr::detail::Dataset& dataset,
                               const mrmr::detail::SelectionRequest& request, bool& complete) {
  std::vector<Pick> picks;
  // The sink returns true after each pick, so an end other than complete does not come from here;
  // the picks made before it are still returned.
  complete = mrmr::detail::rank_features(dataset, request, [&picks](int64_t feature, float score) {
               picks.push_back({feature, score});
               return true;
             }) == mrmr::detail::RankEnd::complete;
  return picks;
}

std::vector<KernelChoice> every_kernel_choice() {
  std::vector<KernelChoice> choices = {KernelChoice()};
  for (const mrmr::detail::InstructionSet set : mrmr::detail::kInstructionSets) {
    for (const mrmr::detail::Logarithm logarithm :
         {mrmr::detail::Logarithm::table_where_exact, mrmr::detail::Logarithm::platform}) {
      // A pair that cannot be forced gives no value and is left out.
      if (const std::optional<KernelChoice> forced = KernelChoice::forced(set, logarithm)) {
        choices.push_back(*forced);
      }
    }
  }
  return choices;
}

std::string kernel_name(const KernelChoice& choice, int64_t sample_count) {
  return mrmr::detail::choose_scoring_kernel(sample_count, choice).name;
}

}  // namespace reference
