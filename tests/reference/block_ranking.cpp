/*
 * Ranks features over a dataset cut into blocks, with one thread per block acting as a process,
 * and builds the random datasets and the blocks for it. rank_blocks gives each thread its own
 * ThreadPeers, through which rank_features reaches the other threads; all of them share one
 * Exchange. The threads must make the same meeting calls in the same order, and a mismatch ends up
 * as a fault in the result. Once the threads have joined, their picks and call counts are compared
 * with those of the first block.
 */
#include "reference/block_ranking.h"

#include <algorithm>
#include <barrier>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "estimate/feature_levels.h"

namespace reference {

namespace {

using mrmr::detail::ScoredCandidate;

// Tag a thread writes before it meets the others, so that they can tell whether all are in the
// same call. reserve_planes has no tag because it involves no meeting.
enum class Call { all_ok, best, row, most, planes, done };

// What the threads pass between them: each writes its slot, all meet, each
// reads every slot, all meet again.
struct Exchange {
  explicit Exchange(int processes)
      : meeting(processes),
        calls(static_cast<std::size_t>(processes)),
        flags(static_cast<std::size_t>(processes)),
        bests(static_cast<std::size_t>(processes)),
        values(static_cast<std::size_t>(processes)),
        features(static_cast<std::size_t>(processes)) {}

  std::barrier<> meeting;
  std::vector<Call> calls;
  std::vector<int> flags;
  std::vector<ScoredCandidate> bests;
  std::vector<int64_t> values;
  std::vector<int64_t> features;
  // Written only by the thread that owns the feature, before the first meeting of a pass. The
  // pointer is borrowed from that thread, and the others copy from it before the second meeting.
  const uint64_t* owner_rows = nullptr;
  int32_t owner_levels = 0;
  std::vector<int64_t> starts;
  // The slots are ordered by the meetings, but several threads may report at the same moment, so
  // the fault needs a lock.
  std::mutex fault_lock;
  std::string fault;

  void report(const std::string& what) {
    const std::lock_guard<std::mutex> hold(fault_lock);
    // The first fault is kept, since later ones may merely follow from it.
    if (fault.empty()) fault = what;
  }
  int owner(int64_t feature) const {
    // With starts {0, 3, 3, 5}, feature 3 has its upper bound at index 3, which gives process 2;
    // process 1, whose block is empty, is passed over. The feature must lie below the last entry
    // of starts.
    const auto at = std::upper_bound(starts.begin(), starts.end(), feature) - starts.begin() - 1;
    // Past empty blocks to the one that holds the feature.
    return static_cast<int>(at);
  }
};

class ThreadPeers final : public mrmr::detail::SelectionPeers {
 public:
  // The buffer has room for one row from the start, so row() works without an earlier
  // reserve_planes.
  ThreadPeers(Exchange& exchange, int rank, int64_t words_per_row)
      : x_(exchange), rank_(rank), words_per_row_(words_per_row),
        buffer_(static_cast<std::size_t>(words_per_row)) {}

  bool all_ok(bool ok) override {
    ++votes;
    x_.flags[slot()] = ok ? 1 : 0;
    if (!meet(Call::all_ok)) return false;
    const bool all = std::all_of(x_.flags.begin(), x_.flags.end(), [](int f) { return f != 0; });
    // The second meeting holds every thread until all have read the flags; without it a fast
    // thread could overwrite its slot in its next call.
    x_.meeting.arrive_and_wait();
    return all;
  }
  ScoredCandidate best(ScoredCandidate local, bool& stop) override {
    ++agreements;
    x_.bests[slot()] = local;
    x_.flags[slot()] = stop ? 1 : 0;
    if (!meet(Call::best)) return {};
    // From the last process to the first: the fold must not depend on the
    // order, as MPI's does not.
    ScoredCandidate found;
    for (std::size_t p = x_.bests.size(); p-- > 0;) mrmr::detail::merge_best(found, x_.bests[p]);
    // A stop asked for by one thread is handed to all of them.
    stop = std::any_of(x_.flags.begin(), x_.flags.end(), [](int f) { return f != 0; });
    x_.meeting.arrive_and_wait();
    return found;
  }
  const uint64_t* row(int64_t feature, const uint64_t* local_row) override {
    // A row is a single plane whatever the feature's level count, so this value only fills the
    // parameter of pass and is dropped afterwards.
    int32_t levels = 2;
    return pass(Call::row, feature, local_row, levels);
  }
  int64_t most(int64_t value) override {
    x_.values[slot()] = value;
    if (!meet(Call::most)) return value;
    const int64_t found = *std::max_element(x_.values.begin(), x_.values.end());
    x_.meeting.arrive_and_wait();
    return found;
  }
  bool reserve_planes(int64_t planes) override {
    // At least one row is kept even for 0 planes, because row() uses the same buffer. The
    // assignment may move the buffer, so pointers returned earlier must not be used after it.
    buffer_.assign(static_cast<std::size_t>(std::max<int64_t>(planes, 1) * words_per_row_), 0);
    reserved_ = planes;
    return true;
  }
  const uint64_t* planes(int64_t feature, const uint64_t* local_planes, int32_t& levels) override {
    return pass(Call::planes, feature, local_planes, levels);
  }
  // Leaves the exchange, so that no other thread waits for this one.
  void leave() {
    // The tag is set before the thread drops out, so a thread still making a call finds a tag
    // unlike its own and reports it instead of waiting.
    x_.calls[slot()] = Call::done;
    x_.meeting.arrive_and_drop();
  }

  int64_t agreements = 0;
  int64_t votes = 0;

 private:
  std::size_t slot() const { return static_cast<std::size_t>(rank_); }

  // Meets the others after writing this thread's slot; false when they are
  // not making the same call (which is reported).
  bool meet(Call call) {
    // The tag has to be in place before the barrier, after which every thread may read it. A
    // caller that gets true owes the barrier one more arrival. broken_ is never cleared, so after
    // a mismatch the later calls of this thread fail too.
    x_.calls[slot()] = call;
    x_.meeting.arrive_and_wait();
    const bool same =
        std::all_of(x_.calls.begin(), x_.calls.end(), [call](Call c) { return c == call; });
    if (!same) {
      x_.report("process " + std::to_string(rank_) + " made a call the others did not");
      broken_ = true;
    }
    return same && !broken_;
  }

  // Hands the owner's rows to all threads. Only the owner passes a non-null pointer and publishes
  // it with its level count; after the meeting each thread, the owner included, copies the data
  // into its own buffer. The result is therefore never the owner's memory, and it holds only until
  // the next row, planes or reserve_planes call. After a mismatch the buffer is returned with
  // whatever it held before.
  const uint64_t* pass(Call call, int64_t feature, const uint64_t* local, int32_t& levels) {
    const bool owner = x_.owner(feature) == rank_;
    if (owner != (local != nullptr)) {
      x_.report("process " + std::to_string(rank_) + " passed the rows of feature " +
                std::to_string(feature) + (owner ? " as null" : " not its own"));
    }
    x_.features[slot()] = feature;
    if (owner) {
      x_.owner_rows = local;
      x_.owner_levels = levels;
    }
    if (!meet(call)) return buffer_.data();
    if (std::any_of(x_.features.begin(), x_.features.end(),
                    [feature](int64_t f) { return f != feature; })) {
      x_.report("the processes asked for the rows of different features");
      broken_ = true;
    }
    if (!broken_ && x_.owner_rows != nullptr) {
      // For planes, this is how the threads that do not own the feature learn its level count.
      levels = x_.owner_levels;
      // A feature of 5 levels is copied as 4 planes and one of 2 levels as 1; a feature with a
      // single level still counts as 1.
      const int64_t planes = call == Call::planes ? std::max(1, levels - 1) : 1;
      // Copying more than was reserved would run past the buffer. The thread reports it and still
      // goes on to the second meeting, so the others are not left waiting.
      if (call == Call::planes && planes > reserved_) {
        x_.report("planes of feature " + std::to_string(feature) + " beyond the room reserved");
      } else {
        std::memcpy(buffer_.data(), x_.owner_rows,
                    static_cast<std::size_t>(planes * words_per_row_) * sizeof(uint64_t));
      }
    }
    x_.meeting.arrive_and_wait();
    return buffer_.data();
  }

  Exchange& x_;
  int rank_;
  int64_t words_per_row_;
  std::vector<uint64_t> buffer_;
  int64_t reserved_ = 0;
  bool broken_ = false;
};

}  // namespace

// Builds a table whose features are noise, label followers, copies, renamed copies or constants.
// All draws come from one generator in a fixed sequence, so adding, removing or moving a draw
// changes the table a seed yields.
mrmr::detail::Dataset mixed_dataset(const MixedTable& t) {
  using namespace mrmr::detail;
  std::mt19937 random(t.seed);
  std::vector<int16_t> labels(static_cast<std::size_t>(t.n));
  for (int64_t s = 0; s < t.n; ++s) {
    // The first samples take each class once, so no class is missing when n is at least classes;
    // the shuffle then spreads them. With 3 classes and 5 samples, the labels start as 0, 1, 2 and
    // two random ones.
    labels[static_cast<std::size_t>(s)] = static_cast<int16_t>(
        s < t.classes ? s : static_cast<int64_t>(random() % static_cast<uint32_t>(t.classes)));
  }
  std::shuffle(labels.begin(), labels.end(), random);
  std::vector<uint16_t> levels(static_cast<std::size_t>(t.m));
  std::vector<std::vector<uint8_t>> codes(static_cast<std::size_t>(t.m));
  for (int64_t f = 0; f < t.m; ++f) {
    const auto at = static_cast<std::size_t>(f);
    const int most = f < t.binary_first ? 2 : t.most_levels;
    // The first two features are noise and draw no kind. Kinds 0 and 5 both end in the default
    // case below.
    const auto kind = f < 2 ? 0 : static_cast<uint32_t>(random() % 6);
    const auto earlier = static_cast<std::size_t>(f > 0 ? random() % static_cast<uint32_t>(f) : 0);
    // Gives 2 to most levels: for most = 5 the remainder is 0 to 3, so l is 2 to 5.
    int l = 2 + static_cast<int>(random() % static_cast<uint32_t>(most - 1));
    // With the source's own level count, the remainder by l leaves a duplicate exact and makes
    // kind 3 a one-to-one renaming: for 3 levels, codes 0, 1, 2 become 1, 2, 0.
    if ((kind == 2 || kind == 3) && levels[earlier] <= most) l = levels[earlier];
    // Where only two levels are allowed, a constant is declared with 2 levels although just code 0
    // occurs.
    if (kind == 4) l = most > 2 ? 1 : 2;
    levels[at] = static_cast<uint16_t>(l);
    std::vector<uint8_t>& column = codes[at];
    column.resize(static_cast<std::size_t>(t.n));
    for (int64_t s = 0; s < t.n; ++s) {
      const auto i = static_cast<std::size_t>(s);
      const auto noise = static_cast<uint8_t>(random() % static_cast<uint32_t>(l));
      switch (kind) {
        case 1:  // follows the label
          // About a quarter of the samples get noise; the others take the label folded into the
          // levels, so for l = 2 labels 0, 1, 2 give 0, 1, 0.
          column[i] = random() % 4 == 0 ? noise : static_cast<uint8_t>(labels[i] % l);
          break;
        case 2:  // a duplicate
          column[i] = static_cast<uint8_t>(codes[earlier][i] % l);
          break;
        case 3:  // the same partition of the samples under other names
          column[i] = static_cast<uint8_t>((codes[earlier][i] + 1) % l);
          break;
        case 4:  // a constant
          column[i] = 0;
          break;
        default:
          column[i] = noise;
      }
    }
  }
  Dataset dataset;
  allocate_leveled_dataset(dataset, t.n, levels);
  std::copy(labels.begin(), labels.end(), dataset.labels.get());
  for (int64_t f = 0; f < t.m; ++f) {
    store_feature_codes(dataset, f, codes[static_cast<std::size_t>(f)].data());
  }
  return dataset;
}

// Copies features first up to but not including last, with all samples and labels, into a dataset
// of its own that numbers them from 0.
mrmr::detail::Dataset dataset_block(const mrmr::detail::Dataset& dataset, int64_t first,
                                    int64_t last) {
  using namespace mrmr::detail;
  const int64_t n = dataset.sample_count;
  Dataset block;
  std::vector<uint16_t> levels;
  for (int64_t f = first; f < last; ++f) {
    levels.push_back(static_cast<uint16_t>(feature_levels(dataset, f)));
  }
  if (levels.empty()) {
    // As a process of an empty block holds it: one row, no feature.
    allocate_dataset(block, n, 1);
    block.feature_count = block.features.feature_count = 0;
  } else if (!has_leveled_features(dataset)) {
    allocate_dataset(block, n, last - first);
    // One copy covers the whole block, which relies on the rows of consecutive features lying one
    // after another.
    std::copy(dataset.features.row(first), dataset.features.row(last), block.features.row(0));
    std::copy(dataset.labels.get(), dataset.labels.get() + n, block.labels.get());
    return block;
  } else {
    allocate_leveled_dataset(block, n, levels);
  }
  std::copy(dataset.labels.get(), dataset.labels.get() + n, block.labels.get());
  std::vector<uint8_t> codes(static_cast<std::size_t>(n));
  for (int64_t f = first; f < last; ++f) {
    for (int64_t s = 0; s < n; ++s) {
      codes[static_cast<std::size_t>(s)] = static_cast<uint8_t>(feature_code(dataset, f, s));
    }
    // With first = 3, feature 5 of the whole dataset becomes feature 2 of the block.
    store_feature_codes(block, f - first, codes.data());
  }
  return block;
}

BlockRanking rank_in_blocks(const mrmr::detail::Dataset& dataset,
                            const mrmr::detail::SelectionRequest& request,
                            const std::vector<int64_t>& starts, int64_t stop_at) {
  using namespace mrmr::detail;
  std::vector<Dataset> blocks;
  // starts has one entry more than there are blocks: {0, 3, 5} gives the blocks 0 to 2 and 3 to 4.
  for (std::size_t p = 0; p + 1 < starts.size(); ++p) {
    blocks.push_back(dataset_block(dataset, starts[p], starts[p + 1]));
  }
  return rank_blocks(blocks, starts, dataset.feature_count, request, stop_at);
}

BlockRanking rank_blocks(const std::vector<mrmr::detail::Dataset>& blocks,
                         const std::vector<int64_t>& starts, int64_t feature_total,
                         const mrmr::detail::SelectionRequest& request, int64_t stop_at) {
  using namespace mrmr::detail;
  const int processes = static_cast<int>(starts.size()) - 1;
  Exchange exchange(processes);
  exchange.starts = starts;
  // Sized before the threads start, so each thread writes only its own element and needs no lock.
  std::vector<std::vector<Pick>> picks(static_cast<std::size_t>(processes));
  std::vector<RankEnd> ends(static_cast<std::size_t>(processes), RankEnd::complete);
  std::vector<int64_t> estimates(static_cast<std::size_t>(processes), 0);
  std::vector<int64_t> agreements(static_cast<std::size_t>(processes), 0);
  std::vector<int64_t> votes(static_cast<std::size_t>(processes), 0);
  {
    // The inner scope ends by joining the threads, so the code after it can read their results
    // without locking.
    std::vector<std::jthread> threads;
    for (int p = 0; p < processes; ++p) {
      threads.emplace_back([&, p] {
        const auto at = static_cast<std::size_t>(p);
        ThreadPeers peers(exchange, p, blocks[at].features.words_per_row);
        // Each thread needs its own copy of the request, as the first feature, the peers and the
        // estimate counter differ between blocks.
        SelectionRequest mine = request;
        mine.first_feature = starts[at];
        mine.feature_total = feature_total;
        mine.peers = &peers;
        mine.pair_estimates = &estimates[at];
        mine.relevance = nullptr;
        ends[at] = rank_features(blocks[at], mine, [&picks, at, stop_at](int64_t feature, float score) {
          picks[at].push_back({feature, score});
          // Only process 0 asks to stop, at its pick number stop_at + 1: for stop_at = 2 the third
          // pick returns false. The others always answer true, so the stop has to reach them
          // through the peers. With stop_at = -1 the sizes never match and the ranking is not cut
          // short.
          return at != 0 || static_cast<int64_t>(picks[at].size()) != stop_at + 1;
        });
        agreements[at] = peers.agreements;
        votes[at] = peers.votes;
        peers.leave();
      });
    }
  }
  BlockRanking result;
  result.fault = exchange.fault;
  result.picks = picks.front();
  // When the threads end in different ways, both complete and stopped are false.
  result.complete = std::all_of(ends.begin(), ends.end(),
                                [](RankEnd e) { return e == RankEnd::complete; });
  result.stopped = std::all_of(ends.begin(), ends.end(),
                               [](RankEnd e) { return e == RankEnd::stopped; });
  for (int p = 0; p < processes; ++p) {
    const auto at = static_cast<std::size_t>(p);
    result.pair_estimates += estimates[at];
    // Checked before the loop, so that the index stays within the picks of the first process.
    if (result.fault.empty() && picks[at].size() != picks.front().size()) {
      result.fault = "process " + std::to_string(p) + " was given other picks";
    }
    for (std::size_t i = 0; result.fault.empty() && i < picks[at].size(); ++i) {
      // Scores must agree bit for bit, not just compare equal: 0.0f and -0.0f count as different.
      if (picks[at][i].feature != picks.front()[i].feature ||
          std::memcmp(&picks[at][i].score, &picks.front()[i].score, sizeof(float)) != 0) {
        result.fault = "process " + std::to_string(p) + " was given other picks";
      }
    }
    if (result.fault.empty() && (agreements[at] != agreements.front() || votes[at] != votes.front())) {
      result.fault = "the processes made different numbers of calls";
    }
  }
  result.agreements = agreements.front();
  result.votes = votes.front();
  return result;
}

}  // namespace reference
