#include "distributed/mpi_peers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include "estimate/bit_rows.h"
#include "select/scored_candidate.h"

namespace mrmr::detail {

namespace {

// What each process brings to the end of a step, ahead of its best's row.
struct StepVote {
  ScoredCandidate best;
  int32_t stop = 0;
};
static_assert(sizeof(StepVote) % sizeof(uint64_t) == 0, "the row after a vote is word-aligned");
constexpr std::ptrdiff_t kVoteWords = sizeof(StepVote) / sizeof(uint64_t);
// A slot: its sequence number in word 0, the vote just ahead of the row,
// the row from word 8 on (a cache line of its own for the number and the
// vote; the row aligned as the slot is).
constexpr std::ptrdiff_t kRowAt = 8;
constexpr std::ptrdiff_t kOfferAt = kRowAt - kVoteWords;

StepVote read_vote(const void* at) {
  StepVote vote;
  std::memcpy(&vote, at, sizeof vote);
  return vote;
}

// into = the better of the offers from and into by merge_best, with the
// better one's row (offers of `bytes` each). The rule of beats is a strict
// order on (score, index) pairs, the indices being distinct, when no score
// is NaN (none is: relevance and mean redundancy are finite and MIQ divides
// by at least 0.01), so the fold is associative and commutative and gives
// the single-process pick, and the row of its owner, whatever order the
// offers are combined in. -0.0 and 0.0 count as the same score, as in the
// single-process search. A stop asked for by any process travels with the
// step's best.
void merge_offer(const unsigned char* from, unsigned char* into, std::size_t bytes) {
  const StepVote offered = read_vote(from);
  StepVote kept = read_vote(into);
  ScoredCandidate best = offered.best;
  merge_best(best, kept.best);
  if (best.index != kept.best.index) {
    std::memcpy(into + sizeof(StepVote), from + sizeof(StepVote), bytes - sizeof(StepVote));
  }
  kept.best = best;
  kept.stop |= offered.stop;
  std::memcpy(into, &kept, sizeof kept);
}

void merge_best_op(void* in, void* inout, int* length, MPI_Datatype* type) {
  int bytes = 0;
  MPI_Type_size(*type, &bytes);
  for (int i = 0; i < *length; ++i) {
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i) * bytes;
    merge_offer(static_cast<const unsigned char*>(in) + at, static_cast<unsigned char*>(inout) + at,
                static_cast<std::size_t>(bytes));
  }
}

unsigned char* offer_at(uint64_t* slot) { return reinterpret_cast<unsigned char*>(slot + kOfferAt); }

// The slots' sequence numbers, between the processes of a host.
static_assert(std::atomic_ref<uint64_t>::is_always_lock_free);

void publish(uint64_t* slot, int64_t step) {
  std::atomic_ref<uint64_t>(*slot).store(static_cast<uint64_t>(step), std::memory_order_release);
}

// Waits for the slot to reach `step`, spinning a while and then letting
// other threads of the CPU run between looks (the processes of a host may
// share its CPUs). A process lost meanwhile ends the run by the peer watch.
void wait_for(uint64_t* slot, int64_t step) {
  const std::atomic_ref<uint64_t> number(*slot);
  for (int looks = 0; number.load(std::memory_order_acquire) != static_cast<uint64_t>(step);
       ++looks) {
    if (looks >= 64) std::this_thread::yield();
  }
}

}  // namespace

MpiPeers::MpiPeers(MPI_Comm comm, const FeaturePartition& partition, const FeatureMatrix& held,
                   int64_t sample_count, StepExchange exchange)
    : comm_(comm),
      partition_(partition),
      held_(held),
      // N is below 2^31, so a row has fewer than 2^26 words.
      used_words_(static_cast<int>(words_for_bits(sample_count))),
      slot_words_(kRowAt + static_cast<std::ptrdiff_t>(held.words_per_row)) {
  try {
    own_slots_.assign(2 * static_cast<std::size_t>(slot_words_), 0);
    fallback_row_.assign(static_cast<std::size_t>(held.words_per_row), 0);
  } catch (const std::bad_alloc&) {
    ready_ = false;
  }
  MPI_Comm_rank(comm, &rank_);
  first_ = partition.starts[static_cast<std::size_t>(rank_)];
  const auto vote_bytes =
      static_cast<int>(static_cast<std::size_t>(kVoteWords + used_words_) * sizeof(uint64_t));
  MPI_Type_contiguous(vote_bytes, MPI_BYTE, &vote_type_);
  MPI_Type_commit(&vote_type_);
  MPI_Op_create(merge_best_op, 1, &best_op_);
  slots_ = own_slots_.data();
  if (exchange != StepExchange::flat && share_by_hosts(exchange == StepExchange::by_hosts)) {
    slots_ = shared_;
  }
  // No feature is agreed before the first step.
  if (host_rank_ == 0 && (ready_ || by_hosts())) {
    const StepVote none{};
    std::memcpy(offer_at(slot(host_size_)), &none, sizeof none);
  }
  if (by_hosts()) {
    MPI_Win_sync(window_);
    MPI_Barrier(host_);
    MPI_Win_sync(window_);
  }
}

// Collective: the processes of each host and a slot for each of them in
// memory they share, where there are several hosts and more processes than
// hosts, or `always` (and shared memory can be had on every host). False,
// with nothing kept, otherwise.
bool MpiPeers::share_by_hosts(bool always) {
  int size = 1;
  MPI_Comm_size(comm_, &size);
  MPI_Comm_split_type(comm_, MPI_COMM_TYPE_SHARED, rank_, MPI_INFO_NULL, &host_);
  MPI_Comm_rank(host_, &host_rank_);
  MPI_Comm_size(host_, &host_size_);
  const int leader = host_rank_ == 0 ? 1 : 0;
  int hosts = 0;
  MPI_Allreduce(&leader, &hosts, 1, MPI_INT, MPI_SUM, comm_);
  int made = 0;
  if (always || (hosts > 1 && hosts < size)) {
    MPI_Comm_set_errhandler(host_, MPI_ERRORS_RETURN);
    const MPI_Aint bytes = leader != 0 ? static_cast<MPI_Aint>(host_size_ + 1) * slot_words_ *
                                             static_cast<MPI_Aint>(sizeof(uint64_t))
                                       : 0;
    void* base = nullptr;
    made = MPI_Win_allocate_shared(bytes, sizeof(uint64_t), MPI_INFO_NULL, host_, &base,
                                   &window_) == MPI_SUCCESS
               ? 1
               : 0;
  }
  int all_made = 0;
  MPI_Allreduce(&made, &all_made, 1, MPI_INT, MPI_LAND, comm_);
  if (all_made == 0) {
    if (window_ != MPI_WIN_NULL) MPI_Win_free(&window_);
    MPI_Comm_free(&host_);
    host_rank_ = 0;
    host_size_ = 1;
    return false;
  }
  MPI_Aint bytes = 0;
  int unit = 0;
  void* base = nullptr;
  MPI_Win_shared_query(window_, 0, &bytes, &unit, &base);
  shared_ = static_cast<uint64_t*>(base);
  MPI_Win_lock_all(MPI_MODE_NOCHECK, window_);
  if (leader != 0) std::fill_n(shared_, static_cast<std::size_t>(bytes) / sizeof(uint64_t), 0);
  MPI_Comm_split(comm_, leader != 0 ? 0 : MPI_UNDEFINED, rank_, &leaders_);
  return true;
}

MpiPeers::~MpiPeers() {
  if (window_ != MPI_WIN_NULL) {
    MPI_Win_unlock_all(window_);
    MPI_Win_free(&window_);
  }
  if (leaders_ != MPI_COMM_NULL) MPI_Comm_free(&leaders_);
  if (host_ != MPI_COMM_NULL) MPI_Comm_free(&host_);
  if (best_op_ != MPI_OP_NULL) MPI_Op_free(&best_op_);
  if (vote_type_ != MPI_DATATYPE_NULL) MPI_Type_free(&vote_type_);
}

bool MpiPeers::all_ok(bool ok) {
  int mine = ok ? 1 : 0;
  int all = 0;
  MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_LAND, comm_);
  return all != 0;
}

ScoredCandidate MpiPeers::best(ScoredCandidate local, bool& stop) {
  ++step_;
  uint64_t* const agreed = slot(host_size_);
  // By hosts the agreed slot may still be read by the host's processes
  // until each has offered again: an offer goes to its own slot first.
  uint64_t* const mine = by_hosts() ? slot(host_rank_) : agreed;
  const StepVote vote{local, stop ? 1 : 0};
  std::memcpy(offer_at(mine), &vote, sizeof vote);
  if (local.index >= 0) {
    const uint64_t* from = held_.row(local.index - first_);
    std::copy(from, from + used_words_, mine + kRowAt);
  }
  const auto offer_bytes = static_cast<std::size_t>(kVoteWords + used_words_) * sizeof(uint64_t);
  if (host_rank_ != 0) {
    publish(mine, step_);
    wait_for(agreed, step_);
  } else {
    if (by_hosts()) {
      for (int i = 1; i < host_size_; ++i) wait_for(slot(i), step_);
      std::memcpy(offer_at(agreed), offer_at(mine), offer_bytes);
      for (int i = 1; i < host_size_; ++i) merge_offer(offer_at(slot(i)), offer_at(agreed), offer_bytes);
    }
    MPI_Allreduce(MPI_IN_PLACE, offer_at(agreed), 1, vote_type_, best_op_,
                  by_hosts() ? leaders_ : comm_);
    if (by_hosts()) publish(agreed, step_);
  }
  const StepVote found = read_vote(offer_at(agreed));
  stop = found.stop != 0;
  return found.best;
}

const uint64_t* MpiPeers::row(int64_t feature, const uint64_t* local_row) {
  uint64_t* const agreed = slot(host_size_);
  // Every process asks for the same feature: all take the same way.
  if (read_vote(offer_at(agreed)).best.index == feature) return agreed + kRowAt;
  const int owner = feature_owner(partition_, feature);
  // The owner sends a copy, so that its own rows are only read.
  if (owner == rank_) std::copy(local_row, local_row + used_words_, fallback_row_.begin());
  MPI_Bcast(fallback_row_.data(), used_words_, MPI_UINT64_T, owner, comm_);
  return fallback_row_.data();
}

int64_t MpiPeers::most(int64_t value) {
  int64_t found = 0;
  MPI_Allreduce(&value, &found, 1, MPI_INT64_T, MPI_MAX, comm_);
  return found;
}

bool MpiPeers::reserve_planes(int64_t planes) {
  try {
    planes_.assign(static_cast<std::size_t>(planes * held_.words_per_row), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

const uint64_t* MpiPeers::planes(int64_t feature, const uint64_t* local_planes, int32_t& levels) {
  const int owner = feature_owner(partition_, feature);
  MPI_Bcast(&levels, 1, MPI_INT32_T, owner, comm_);
  // Each plane travels as the words that hold samples; the room set aside
  // holds every plane (reserve_planes), its padding words 0.
  const int64_t count = std::max(1, levels - 1);
  if (owner == rank_) {
    for (int64_t p = 0; p < count; ++p) {
      const uint64_t* plane = local_planes + p * held_.words_per_row;
      std::copy(plane, plane + used_words_, planes_.begin() + p * held_.words_per_row);
    }
  }
  MPI_Datatype plane_type = MPI_DATATYPE_NULL;
  MPI_Type_vector(static_cast<int>(count), used_words_, static_cast<int>(held_.words_per_row),
                  MPI_UINT64_T, &plane_type);
  MPI_Type_commit(&plane_type);
  MPI_Bcast(planes_.data(), 1, plane_type, owner, comm_);
  MPI_Type_free(&plane_type);
  return planes_.data();
}

}  // namespace mrmr::detail
