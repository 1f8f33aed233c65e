/*
 * Walks one slice of candidates, folds what each shares with the last pick into a sum kept from
 * step to step, and scores from that sum.
 */
#include "select/worker_task.h"

#include "estimate/mutual_information.h"
#include "front/dataset.h"
#include "select/criteria.h"

void worker_main(const WorkerTask& task) {
  if (task.skip != 0) return;
  const auto n = static_cast<int32_t>(sample_count);
  const int16_t* last = task.features + task.last_selected * sample_count;
  for (int64_t i = task.start; i < task.end; ++i) {
    if (task.candidate_mask[i] == 0) {
      task.scores[i] = 0.0f;
      continue;
    }
    const float mi = mutual_information(last, task.features + i * sample_count, n, task.slot);
    // The sum carries over, so a pick must be added exactly once.
    task.redundancy_sums[i] = task.redundancy_sums[i] + mi;
    task.scores[i] =
        score_candidate(task.relevance[i], task.redundancy_sums[i], task.selected_count);
  }
}
