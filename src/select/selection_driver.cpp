#include "select/selection_driver.h"

#include <cstdlib>
#include <iostream>
#include <system_error>
#include <thread>

#include "estimate/recode_labels.h"
#include "front/dataset.h"
#include "front/messages.h"
#include "select/best_candidate.h"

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

bool run_selection(const int16_t* features, int16_t* labels, int32_t count) {
  const int64_t m = feature_count;
  const auto n = static_cast<int32_t>(sample_count);
  if (m < 1 || n < 1 || count < 1 || count > m) return true;
  if (!allocate_scratch()) return false;

  const auto entries = static_cast<std::size_t>(m);
  SelectionState state{
      static_cast<float*>(std::malloc(entries * sizeof(float))),
      static_cast<int32_t*>(std::malloc(entries * sizeof(int32_t))),
      static_cast<float*>(std::calloc(entries, sizeof(float))),
      static_cast<float*>(std::calloc(entries, sizeof(float))),
  };
  const auto release = [&state] {
    std::free(state.relevance);
    std::free(state.candidate_mask);
    std::free(state.redundancy_sums);
    std::free(state.scores);
  };
  if (!state.relevance || !state.candidate_mask || !state.redundancy_sums || !state.scores ||
      !recode_labels(labels, n)) {
    release();
    return false;
  }
  for (int64_t i = 0; i < m; ++i) state.candidate_mask[i] = 1;

  for (int64_t i = 0; i < m; ++i) {
    state.relevance[i] = mutual_information(labels, features + i * sample_count, n, 0);
  }

  const auto feature_total = static_cast<int32_t>(m);
  int32_t pick = best_candidate(state.relevance, feature_total, state.candidate_mask);
  state.candidate_mask[pick] = 0;
  print_ranking_line(pick, state.relevance[pick]);

  WorkerTask tasks[kWorkerCount];
  partition_slices(m, tasks);
  for (WorkerTask& task : tasks) {
    task.last_selected = pick;
    task.redundancy_sums = state.redundancy_sums;
    task.scores = state.scores;
    task.relevance = state.relevance;
    task.selected_count = 0.0f;
    task.features = features;
    task.candidate_mask = state.candidate_mask;
  }

  for (int32_t h = 1; h < count; ++h) {
    std::thread threads[kWorkerCount];
    for (int32_t w = 0; w < kWorkerCount; ++w) {
      tasks[w].selected_count = static_cast<float>(h);
      tasks[w].last_selected = pick;
      try {
        threads[w] = std::thread(worker_main, std::cref(tasks[w]));
      } catch (const std::system_error&) {
        worker_main(tasks[w]);  // no thread to be had: do the slice here
      }
    }
    for (std::thread& thread : threads) {
      if (thread.joinable()) thread.join();
    }
    pick = best_candidate(state.scores, feature_total, state.candidate_mask);
    state.candidate_mask[pick] = 0;
    print_ranking_line(pick, state.scores[pick]);
  }

  release();
  return true;
}
