#include "distributed/distributed_driver.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "distributed/dataset_agreement.h"
#include "distributed/feature_partition.h"
#include "distributed/host_threads.h"
#include "distributed/mpi_peers.h"
#include "distributed/peer_watch.h"
#include "distributed/run_outcome.h"
#include "estimate/dataset.h"
#include "files/dataset_files.h"
#include "files/feature_source.h"
#include "front/program_output.h"
#include "files/text_scanner.h"
#include "front/program_criterion.h"
#include "select/selection_driver.h"

namespace mrmr::detail {

namespace {

// One phase of the reading on this process: its message, or an allocation
// failure for a buffer that could not be had.
template <typename Phase>
RunOutcome run_phase(Phase phase) {
  try {
    return failure_message(phase());
  } catch (const std::bad_alloc&) {
    return {Problem::allocation, {}};
  }
}

// Collective over comm: the outcome of comparing every process's fingerprint
// with process 0's.
RunOutcome agree_with_process_zero(MPI_Comm comm, const ReadFingerprint& fingerprint,
                                   const std::string& text_path, const std::string& packed_path) {
  return agree_on_outcome(comm, run_phase([&] {
                            return find_disagreement(comm, fingerprint, text_path, packed_path);
                          }));
}

// The phases after the header, the text file open in `text`; the
// fingerprint holds what the command line says.
int load_and_rank(int argc, const char* const* argv, MPI_Comm comm, ReadFingerprint& fingerprint,
                  TextScanner& text, int64_t samples, int64_t features) {
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  const std::string text_path = argv[1];
  const char* packed_name = argc >= 3 ? argv[2] : nullptr;
  const std::string packed_path = packed_name != nullptr ? packed_name : "";

  // Every process must have read the same header and see the same packed
  // file before any relies on the others.
  add_header(fingerprint, samples, features, packed_name);
  RunOutcome outcome = agree_with_process_zero(comm, fingerprint, text_path, packed_path);
  if (outcome.problem != Problem::none) return report_outcome(outcome, rank);

  // Each process holds a block in proportion to its threads.
  const int32_t threads = host_thread_share(comm);
  const FeaturePartition partition = partition_features(features, thread_weights(comm, threads));
  const int64_t first = partition.starts[static_cast<std::size_t>(rank)];
  const int64_t held = partition.starts[static_cast<std::size_t>(rank) + 1] - first;

  Dataset dataset;
  if (allocate_dataset(dataset, samples, std::max<int64_t>(held, 1))) {
    dataset.feature_count = dataset.features.feature_count = held;
  } else {
    outcome.problem = Problem::allocation;
  }
  outcome = agree_on_outcome(comm, outcome);
  // argc is the same on every process: all stop here alike.
  if (outcome.problem == Problem::none && argc > 3) outcome.problem = Problem::usage;
  if (outcome.problem != Problem::none) return report_outcome(outcome, rank);

  std::vector<int64_t> classes;
  outcome = agree_on_outcome(
      comm, run_phase([&] { return read_labels(dataset, text, text_path, classes); }));
  if (outcome.problem != Problem::none) return report_outcome(outcome, rank);
  fingerprint.label_hash = hash_labels(dataset.labels.get(), samples, classes);
  outcome = agree_with_process_zero(comm, fingerprint, text_path, packed_path);
  if (outcome.problem != Problem::none) return report_outcome(outcome, rank);

  // The block stage, the same as the single-process read's but for this
  // process's block.
  outcome = run_phase([&]() -> std::string {
    if (argc == 2) return TextFeatures(text, text_path).fill(dataset.features, first, features);
    return PackedFeatures(packed_path, threads).fill(dataset.features, first, features);
  });
  close_scanner(text);
  outcome = agree_on_outcome(comm, outcome);
  if (outcome.problem != Problem::none) return report_outcome(outcome, rank);

  std::optional<MpiPeers> peers;
  outcome = run_phase([&] {
    peers.emplace(comm, partition, dataset.features, samples);
    if (!peers->ready()) throw std::bad_alloc();
    return std::string();
  });
  outcome = agree_on_outcome(comm, outcome);
  if (outcome.problem == Problem::none) {
    SelectionRequest request;
    request.criterion = program_criterion;
    request.count = features;
    request.workers = threads;
    request.first_feature = first;
    request.feature_total = features;
    request.peers = &*peers;
    const auto print_on_rank_zero = [rank](int64_t feature, float score) {
      return rank != 0 || print_ranking_line(feature, score);
    };
    // Every process ends the ranking the same way: the driver agrees on it.
    switch (rank_features(dataset, request, print_on_rank_zero)) {
      case RankEnd::complete:
        break;
      case RankEnd::out_of_memory:
        outcome.problem = Problem::allocation;
        break;
      case RankEnd::stopped:  // rank 0 could not write a line
        outcome.problem = Problem::silent;
        break;
    }
  }
  peers.reset();
  return report_outcome(outcome, rank);
}

}  // namespace

int run_distributed(int argc, const char* const* argv, MPI_Comm comm) {
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  // A peer lost from here on ends every process that notices it.
  const PeerWatch watch(comm, argc >= 2 ? argv[1] : "");
  // Every process must have been given the same program and as many file
  // names before any opens a file or judges the arguments: from here on all
  // take the same way through them, and no process waits on its file while
  // another has already stopped.
  ReadFingerprint fingerprint = command_fingerprint(program_criterion, argc);
  RunOutcome outcome = agree_with_process_zero(comm, fingerprint, {}, {});
  if (outcome.problem != Problem::none) return report_outcome(outcome, rank);
  if (argc < 2) return report_outcome({Problem::usage, {}}, rank);
  const std::string text_path = argv[1];

  // Every process reads the header and the labels from the text file itself.
  TextScanner text;
  int64_t samples = 0;
  int64_t features = 0;
  outcome = run_phase([&] { return open_text_dataset(text_path, text, samples, features); });
  outcome = agree_on_outcome(comm, outcome);
  if (outcome.problem != Problem::none) {
    close_scanner(text);
    return report_outcome(outcome, rank);
  }
  const int status = load_and_rank(argc, argv, comm, fingerprint, text, samples, features);
  close_scanner(text);
  return status;
}

}  // namespace mrmr::detail
