/*
 * Picks features one at a time, first by mutual information with the labels, then by a score that
 * weighs this relevance against redundancy with the features already picked. The function rank
 * owns the arrays and lends pointers to them to the tasks, whose slices partition_slices fixes
 * once. In every later step worker_main adds one term per remaining candidate to the running sums
 * and rewrites the scores, and best_candidate reads those scores after the last task is done. The
 * sums carry over between steps, so a pick must be scored against exactly once before the next
 * choice.
 */
#include "reference/reference_ranking.h"

#include <algorithm>
#include <bit>
#include <sstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "reference/best_candidate.h"
#include "reference/plain_mutual_information.h"

namespace reference {

// With relevance 0.5, a sum of 0.3 and three picks the mean is 0.1: MID gives 0.4 and MIQ 0.5 /
// 0.11, about 4.55. selected_count must not be 0.
float criterion_score(mrmr::Criterion criterion, float relevance, float redundancy_sum,
                      float selected_count) {
  // The mean redundancy in single precision under both criteria.
  const float mean_redundancy = redundancy_sum / selected_count;
  if (criterion == mrmr::Criterion::mid) return relevance - mean_redundancy;
  // MIQ: the offset and the quotient in double precision, one rounding.
  const double quotient =
      static_cast<double>(relevance) / (static_cast<double>(mean_redundancy) + 0.01);
  return static_cast<float>(quotient);
}

std::string first_difference(const std::vector<Pick>& got, const std::vector<Pick>& expected) {
  for (std::size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
    if (i >= got.size()) return "pick " + std::to_string(i) + " missing";
    if (i >= expected.size()) return "pick " + std::to_string(i) + " too many";
    // Comparing bits tells 0.0 from -0.0 and lets a NaN match an identical NaN.
    if (got[i].feature != expected[i].feature ||
        std::bit_cast<uint32_t>(got[i].score) != std::bit_cast<uint32_t>(expected[i].score)) {
      std::ostringstream out;
      // Nine significant digits tell any two different finite floats apart.
      out.precision(9);
      out << "pick " << i << ": feature " << got[i].feature << " score " << got[i].score
          << ", expected feature " << expected[i].feature << " score " << expected[i].score;
      return out.str();
    }
  }
  return "";
}

// Tasks can run at once without a lock: each writes sums and scores only inside its own slice and
// estimates in its own slot.
void worker_main(const WorkerTask& task) {
  if (task.skip != 0) return;
  const auto n = static_cast<int32_t>(task.sample_count);
  const int16_t* last = task.features + task.last_selected * task.sample_count;
  for (int64_t i = task.start; i < task.end; ++i) {
    if (task.candidate_mask[i] == 0) {
      task.scores[i] = 0.0f;
      continue;
    }
    const float mi =
        mutual_information(last, task.features + i * task.sample_count, n, task.slot);
    task.redundancy_sums[i] = task.redundancy_sums[i] + mi;
    task.scores[i] = criterion_score(task.criterion, task.relevance[i],
                                     task.redundancy_sums[i], task.selected_count);
  }
}

// For 20 features a slice holds 3: task 0 takes 0 to 2, task 6 only 18 and 19, and task 7,
// starting at 21, is skipped. A start equal to the count is not skipped, but its range is empty.
void partition_slices(int64_t features_to_split, WorkerTask* tasks) {
  const int32_t slice_length = static_cast<int32_t>(features_to_split / kWorkerCount) + 1;
  for (int32_t w = 0; w < kWorkerCount; ++w) {
    WorkerTask& task = tasks[w];
    task.start = static_cast<int64_t>(w) * slice_length;
    task.end = task.start + slice_length < features_to_split ? task.start + slice_length
                                                             : features_to_split;
    task.skip = task.start > features_to_split ? 1 : 0;
    task.slot = w;
  }
}

// {5, -1, 5, 3} becomes {2, 0, 2, 1}. The ranks come from a sorted copy because labels is
// overwritten during the lookup.
void code_labels(std::vector<int16_t>& labels) {
  std::vector<int16_t> values = labels;
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  for (int16_t& label : labels) {
    label = static_cast<int16_t>(std::lower_bound(values.begin(), values.end(), label) -
                                 values.begin());
  }
}

std::vector<Pick> rank(const std::vector<int16_t>& features, std::vector<int16_t> labels,
                       int64_t sample_count, int64_t feature_count, mrmr::Criterion criterion,
                       int32_t count, bool threaded) {
  const int64_t m = feature_count;
  const auto n = static_cast<int32_t>(sample_count);
  std::vector<Pick> picks;
  if (m < 1 || n < 1 || count < 1 || count > m) return picks;
  if (!allocate_scratch()) throw std::runtime_error("reference ranking: no memory");
  code_labels(labels);

  const auto entries = static_cast<std::size_t>(m);
  std::vector<float> relevance(entries);
  std::vector<int32_t> candidate_mask(entries, 1);
  std::vector<float> redundancy_sums(entries, 0.0f);
  std::vector<float> scores(entries, 0.0f);
  for (int64_t i = 0; i < m; ++i) {
    relevance[static_cast<std::size_t>(i)] =
        mutual_information(labels.data(), features.data() + i * sample_count, n, 0);
  }

  const auto feature_total = static_cast<int32_t>(m);
  int32_t pick = best_candidate(relevance.data(), feature_total, candidate_mask.data());
  // A cleared entry keeps the feature out of all later scoring and choices.
  candidate_mask[static_cast<std::size_t>(pick)] = 0;
  picks.push_back({pick, relevance[static_cast<std::size_t>(pick)]});

  WorkerTask tasks[kWorkerCount];
  partition_slices(m, tasks);
  for (WorkerTask& task : tasks) {
    task.last_selected = pick;
    task.redundancy_sums = redundancy_sums.data();
    task.scores = scores.data();
    task.relevance = relevance.data();
    // Only a placeholder: each step sets the count before its tasks run.
    task.selected_count = 0.0f;
    task.features = features.data();
    task.candidate_mask = candidate_mask.data();
    task.sample_count = sample_count;
    task.criterion = criterion;
  }

  for (int32_t h = 1; h < count; ++h) {
    std::thread threads[kWorkerCount];
    for (int32_t w = 0; w < kWorkerCount; ++w) {
      // After h picks the sums hold h terms once this step has added its own, so h is the divisor
      // of the mean.
      tasks[w].selected_count = static_cast<float>(h);
      tasks[w].last_selected = pick;
      if (threaded) {
        threads[w] = std::thread(worker_main, std::cref(tasks[w]));
      } else {
        worker_main(tasks[w]);
      }
    }
    // Every score must be written before the choice below. Unthreaded, the thread objects are
    // empty and not joinable.
    for (std::thread& thread : threads) {
      if (thread.joinable()) thread.join();
    }
    pick = best_candidate(scores.data(), feature_total, candidate_mask.data());
    candidate_mask[static_cast<std::size_t>(pick)] = 0;
    picks.push_back({pick, scores[static_cast<std::size_t>(pick)]});
  }
  return picks;
}

}  // namespace reference
