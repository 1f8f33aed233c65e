/*
 * Ranks features across MPI processes, each holding one contiguous block. Loading fixes the
 * partition, keeps this process's block, agrees on success and compares fingerprints of what was
 * read; ranking then reuses that partition, so load must come before rank. Local failures are held
 * as a status until the next agreement, because a process that returned early would leave the
 * others waiting in a collective call. Picks reach every process, but process 0 alone passes them
 * to the caller's handler and receives the gathered relevance.
 */
#include "distributed/mpi_ranking_run.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "distributed/dataset_agreement.h"
#include "distributed/host_threads.h"
#include "distributed/mpi_peers.h"
#include "distributed/peer_limits.h"
#include "distributed/run_outcome.h"
#include "estimate/feature_levels.h"
#include "files/messages.h"
#include "library/dataset_data.h"
#include "select/selection_driver.h"

namespace mrmr::detail {

namespace {

mrmr::Status bad_input(std::string message) {
  return {mrmr::Status::Code::bad_input, std::move(message)};
}

mrmr::Status no_memory() {
  return {mrmr::Status::Code::out_of_memory, std::string(kOutOfMemoryMessage)};
}

// What the messages on the input name: the PLINK fileset's prefix, or the
// first input file.
std::string input_subject(const mrmr_cli::Request& request) {
  if (mrmr_cli::input_form(request) == mrmr_cli::InputForm::plink) {
    return mrmr_cli::plink_prefix(request);
  }
  return request.inputs.empty() ? std::string() : request.inputs[0];
}

// Cuts a dataset read whole down to the rows of one block; the labels stay.
// A feature of several levels keeps its planes; a block whose features all
// have at most two levels becomes a binary dataset, each feature's row its
// plane of value 1 (none, a row of 0 bits, for a feature of one level).
mrmr::Status hold_rows(mrmr::Dataset& dataset, mrmr::FeatureBlock block) {
  Dataset& whole = DatasetAccess::data(dataset).engine;
  // An empty block holds one row of no feature, as a binary dataset.
  const bool leveled = has_leveled_features(whole) && block.count > 0;
  Dataset held;
  // Level counts are passed for the block's features only, so the planes are laid out afresh from
  // the block's first feature.
  const bool ready =
      leveled ? allocate_leveled_dataset(
                    held, whole.sample_count,
                    std::span<const uint16_t>(whole.level_counts)
                        .subspan(static_cast<std::size_t>(block.first),
                                 static_cast<std::size_t>(block.count)))
              : allocate_dataset(held, whole.sample_count, std::max<int64_t>(block.count, 1));
  if (!ready) return no_memory();
  // An empty block was allocated one row, so both counts are set back to the true number, here 0.
  if (!leveled) held.feature_count = held.features.feature_count = block.count;
  std::memcpy(held.labels.get(), whole.labels.get(),
              static_cast<std::size_t>(whole.sample_count) * sizeof(int16_t));
  const int64_t words = whole.features.words_per_row;
  const auto copy_rows = [&](int64_t to, int64_t from, int64_t rows) {
    if (rows > 0) {
      std::memcpy(held.features.row(to), whole.features.row(from),
                  static_cast<std::size_t>(rows * words) * sizeof(uint64_t));
    }
  };
  if (!leveled) {
    copy_rows(0, block.first, block.count);
  } else if (has_leveled_features(held)) {
    // Planes of consecutive features lie together, so one copy moves them all. With plane_start 0,
    // 1, 4, 6 and a block of features 1 and 2, first_plane is 1 and 6 - 1 = 5 rows are copied.
    const int64_t first_plane = whole.plane_start[static_cast<std::size_t>(block.first)];
    copy_rows(0, first_plane,
              whole.plane_start[static_cast<std::size_t>(block.first + block.count)] - first_plane);
  } else {
    // The whole dataset has features of several levels but this block has none, so each feature
    // brings one plane or none. Rows are copied singly because a feature without a plane still
    // needs a row, which shifts the ones after it.
    for (int64_t f = 0; f < block.count; ++f) {
      const auto at = static_cast<std::size_t>(block.first + f);
      if (whole.plane_start[at + 1] > whole.plane_start[at]) {
        copy_rows(f, whole.plane_start[at], 1);
      } else {
        std::memset(held.features.row(f), 0, static_cast<std::size_t>(words) * sizeof(uint64_t));
      }
    }
  }
  // Only the engine part is replaced, and only once everything is copied: a failed allocation
  // above leaves the dataset as it was, while whole and cut rows are in memory together until
  // here.
  whole = std::move(held);
  return {};
}

// A 64-bit hash of the arguments of a command line, the program's name not
// counted (FNV-1a, each word ended by a 0 byte).
uint64_t hash_words(int argc, const char* const* argv) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    // The cast keeps a negative char from being sign-extended into the upper bits of the hash.
    for (const char c : word) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    // XOR with a 0 byte changes nothing, so the multiplication alone ends the word. It makes "ab"
    // "c" hash differently from "a" "bc".
    hash *= 0x100000001b3u;
  }
  return hash ^ static_cast<uint64_t>(argc);
}

}  // namespace

MpiRankingRun::MpiRankingRun(MPI_Comm comm) : comm_(comm) {
  MPI_Comm_rank(comm, &rank_);
  MPI_Comm_size(comm, &size_);
  // The weights are built from this process's thread share, so the share has to be known first.
  threads_ = host_thread_share(comm);
  weights_ = thread_weights(comm, threads_);
}

mrmr::Status MpiRankingRun::agree(const mrmr::Status& local) {
  // Only the message is exchanged, not the status code. Every process must get here, also when its
  // own work succeeded.
  const RunOutcome mine =
      local.ok() ? RunOutcome{} : RunOutcome{Problem::message, local.message};
  const RunOutcome agreed = agree_on_outcome(comm_, mine);
  if (agreed.problem == Problem::none) return {};
  // A process whose own message was the agreed one keeps its original code, such as out_of_memory;
  // elsewhere the message arrives as bad_input.
  if (!local.ok() && agreed.message == local.message) return local;
  return bad_input(agreed.message);
}

mrmr::FeatureBlock MpiRankingRun::choose_block(int64_t feature_total) {
  // Starts has one entry more than there are processes. With starts 0, 30, 100, process 1 gets
  // first 30 and count 70. The partition is kept because rank() needs the same boundaries.
  partition_ = partition_features(feature_total, weights_);
  const int64_t first = partition_.starts[static_cast<std::size_t>(rank_)];
  return {first, partition_.starts[static_cast<std::size_t>(rank_) + 1] - first};
}

mrmr::Status MpiRankingRun::keep_block(mrmr_cli::LoadedInput& input) {
  // When the reader asked for the block through the share, the rows are already cut down; cutting
  // again would index them with whole-dataset positions.
  if (!chosen_) {
    const int64_t total = input.dataset.feature_count();
    const mrmr::FeatureBlock block = choose_block(total);
    input.feature_total = total;
    if (block.count != total) {
      const mrmr::Status status = hold_rows(input.dataset, block);
      if (!status.ok()) return status;
    }
  }
  // What only the lines of the ranking need, on the process that writes them.
  if (!speaks()) {
    // Swapping with an empty vector gives the memory back, which clear() would not.
    std::vector<std::string>().swap(input.names);
    std::vector<mrmr::VariantFacts>().swap(input.variants);
    std::vector<mrmr::FeatureLevels>().swap(input.feature_levels);
  }
  return {};
}

mrmr::Status MpiRankingRun::compare_reads(const mrmr_cli::Request& request,
                                          const mrmr_cli::LoadedInput& input) {
  const Dataset& engine = DatasetAccess::data(input.dataset).engine;
  ReadFingerprint fingerprint;
  fingerprint.samples = engine.sample_count;
  // The total is compared, not the engine's own count, which by now covers this block alone and
  // differs between processes.
  fingerprint.features = input.all_features();
  const std::span<const int64_t> classes = input.dataset.classes();
  fingerprint.label_hash = hash_labels(engine.labels.get(), engine.sample_count,
                                       std::vector<int64_t>(classes.begin(), classes.end()));
  const std::string subject = input_subject(request);
  const std::string differs = find_disagreement(comm_, fingerprint, subject, subject);
  return differs.empty() ? mrmr::Status{} : bad_input(differs);
}

mrmr::Status MpiRankingRun::load(const mrmr_cli::Request& request, mrmr_cli::LoadedInput& input,
                                 const mrmr_cli::ReadingProgress& progress) {
  // The same on every process: all take the same way.
  const std::string refused = refused_across_processes(request, size_);
  if (!refused.empty()) return bad_input(refused);
  mrmr::Status local;
  try {
    const mrmr_cli::InputShare share{[this](int64_t feature_total) {
                                       // Runs only if the reader calls it, and so tells keep_block
                                       // which way the input was read.
                                       chosen_ = true;
                                       return choose_block(feature_total);
                                     },
                                     speaks()};
    local = load_input(request, input, progress, &share);
    if (local.ok()) local = keep_block(input);
  } catch (const std::bad_alloc&) {
    local = no_memory();
  }
  // Reached after failures too. The comparison below is collective, so it may start only once
  // every process is known to have loaded its input.
  mrmr::Status status = agree(local);
  if (!status.ok()) return status;
  return compare_reads(request, input);
}

mrmr::Status MpiRankingRun::rank(const mrmr_cli::LoadedInput& input,
                                 const mrmr::RankOptions& options,
                                 const mrmr::PickHandler& on_pick,
                                 std::vector<float>& relevance) {
  // One process holds every feature: it ranks as the command does alone,
  // with every strategy and criterion.
  if (size_ == 1) return RankingRun::rank(input, options, on_pick, relevance);
  const Dataset& engine = DatasetAccess::data(input.dataset).engine;
  const int64_t total = input.all_features();
  // Returning without an agreement is possible here because load() has checked that the total is
  // the same everywhere.
  if (total < 1) return bad_input("the dataset is empty");
  const int64_t held = engine.feature_count;
  const int64_t first = partition_.starts[static_cast<std::size_t>(rank_)];

  // Made first, by every process: the peers are made and destroyed
  // collectively, also where one process lacks their memory.
  std::optional<MpiPeers> peers;
  peers.emplace(comm_, partition_, engine.features, engine.sample_count);
  std::vector<float> held_relevance;
  mrmr::Status ready;
  try {
    // Missing step buffers take the same path as a failed resize, into the agreement below.
    if (!peers->ready()) throw std::bad_alloc();
    // At least one element, so that an empty block still passes a pointer to real memory.
    held_relevance.resize(static_cast<std::size_t>(std::max<int64_t>(held, 1)));
    if (speaks()) relevance.resize(static_cast<std::size_t>(total));
  } catch (const std::bad_alloc&) {
    ready = no_memory();
  }
  ready = agree(ready);
  if (!ready.ok()) return ready;

  SelectionRequest request;
  request.criterion = options.criterion;
  request.beta = options.beta;
  request.count = options.count;
  // A request can lower the thread count but not raise it above this process's share: with a share
  // of 8, asking for 3 gives 3, while 12 or 0 gives 8, before the clamp.
  request.workers = std::clamp(options.workers > 0 ? std::min(options.workers, threads_) : threads_,
                               1, mrmr::kMaxThreads);
  request.first_feature = first;
  request.feature_total = total;
  request.peers = &*peers;
  request.relevance = held_relevance.data();
  // Chosen from the total rather than the block's size, so that all processes come to the same
  // strategy.
  request.strategy = mrmr::chosen_strategy(options.strategy, options.count, total) ==
                             mrmr::Strategy::lazy
                         ? Strategy::lazy
                         : Strategy::full;

  // Every process receives every pick, in the same order: at the first,
  // process 0 gathers the relevance of every block.
  std::vector<int> counts;
  // Receive offsets and counts for the gather: partition starts 0, 30, 100 give offsets 0, 30 and
  // counts 30, 70.
  std::vector<int> starts;
  for (int r = 0; r < size_; ++r) {
    starts.push_back(static_cast<int>(partition_.starts[static_cast<std::size_t>(r)]));
    counts.push_back(static_cast<int>(partition_.starts[static_cast<std::size_t>(r) + 1]) -
                     starts.back());
  }
  bool gathered = false;
  std::exception_ptr thrown;
  const RankEnd end = rank_features(engine, request, [&](int64_t feature, float score) {
    if (!gathered) {
      // Comes before the speaks() test because the gather needs a call from each process. The flag
      // keeps it to the first pick.
      gathered = true;
      MPI_Gatherv(held_relevance.data(), static_cast<int>(held), MPI_FLOAT, relevance.data(),
                  counts.data(), starts.data(), MPI_FLOAT, 0, comm_);
    }
    if (!speaks()) return true;
    try {
      return on_pick(feature, score);
    } catch (...) {
      // Held until the ranking has returned and the peers are destroyed, instead of unwinding
      // through rank_features; returning false asks the ranking to stop.
      thrown = std::current_exception();
      return false;
    }
  });
  // Destroying the peers is collective, so it comes before the rethrow and the differing returns.
  peers.reset();
  if (thrown) std::rethrow_exception(thrown);
  switch (end) {
    case RankEnd::complete:
      return {};
    case RankEnd::out_of_memory:
      return no_memory();
    case RankEnd::stopped:
      break;
  }
  return {mrmr::Status::Code::stopped, "the ranking was stopped"};
}

std::string MpiRankingRun::command_line_difference(int argc, const char* const* argv) {
  uint64_t first = hash_words(argc, argv);
  // The broadcast overwrites first with process 0's hash, so this process's own is saved
  // beforehand.
  const uint64_t mine = first;
  MPI_Bcast(&first, 1, MPI_UINT64_T, 0, comm_);
  // size_ stands for no difference, being above every rank. If processes 2 and 3 of 4 differ, the
  // candidates are 4, 4, 2, 3 and the minimum names process 2. All processes get the same answer
  // and can leave together.
  const int candidate = mine == first ? size_ : rank_;
  int differing = size_;
  MPI_Allreduce(&candidate, &differing, 1, MPI_INT, MPI_MIN, comm_);
  if (differing == size_) return {};
  return "process " + std::to_string(differing) +
         " was given another command line than process 0";
}

int MpiRankingRun::agreed_status(int status) {
  // On processes other than 0 the broadcast replaces the status passed in.
  MPI_Bcast(&status, 1, MPI_INT, 0, comm_);
  return status;
}

}  // namespace mrmr::detail
